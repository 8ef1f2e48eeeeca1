// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { storeUpdateEvent } from "../store/store";
import { LocaleProvider, useLocale, useT } from "./LocaleProvider";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function View() {
  const t = useT();
  const [, setLocale] = useLocale();
  const [typed] = useState(() => `typed-${Math.random()}`);
  return (
    <p data-typed={typed} onClick={() => setLocale("en")}>
      {t("common.save")}|{t("eval.progress", { progress: 1 })}
    </p>
  );
}

function renderView() {
  return render(
    <LocaleProvider>
      <View />
    </LocaleProvider>,
  );
}

function render(node: React.ReactNode) {
  const container = document.createElement("div");
  const root = createRoot(container);
  act(() => root.render(node));
  return { container, unmount: () => act(() => root.unmount()) };
}

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe("LocaleProvider", () => {
  it("starts in zh-CN, switches every view at once, keeps their state and stores the choice", () => {
    localStorage.setItem("brivel_prefs", JSON.stringify({ fontSize: 2 }));
    let events = 0;
    const count = () => (events += 1);
    window.addEventListener(storeUpdateEvent, count);
    const view = renderView();
    const p = () => view.container.querySelector("p")!;
    expect(p().textContent).toBe("保存|1 / {total} 份已完成");
    const typed = p().dataset.typed;

    act(() => p().click());
    expect(p().textContent).toBe("Save|1 / {total} completed");
    expect(p().dataset.typed).toBe(typed);
    expect(JSON.parse(localStorage.getItem("brivel_prefs")!)).toEqual({ fontSize: 2, locale: "en" });
    expect(events).toBe(2);
    window.removeEventListener(storeUpdateEvent, count);
    view.unmount();

    const reloaded = renderView();
    expect(reloaded.container.textContent).toContain("Save");
    reloaded.unmount();
  });

  it("shows zh-CN for a stored language it does not know", () => {
    localStorage.setItem("brivel_prefs", JSON.stringify({ fontSize: 0, locale: "fr" }));
    const view = renderView();
    expect(view.container.textContent).toContain("保存");
    view.unmount();
  });

  it("refuses to work outside the provider", () => {
    function Bare() {
      useT();
      return null;
    }
    // React reports the render failure to the window too; keep it off the test's output.
    const onError = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener("error", onError);
    const container = document.createElement("div");
    expect(() => act(() => createRoot(container).render(<Bare />))).toThrow("useT must be used within LocaleProvider");
    window.removeEventListener("error", onError);
  });
});
