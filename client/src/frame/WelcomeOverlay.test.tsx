// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../i18n";
import { onboardingSeenKey, WelcomeOverlay } from "./WelcomeOverlay";

const track = vi.hoisted(() => vi.fn());
vi.mock("../telemetry", () => ({ track }));

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  window.localStorage.clear();
  track.mockReset();
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

function start() {
  act(() =>
    root.render(
      <LocaleProvider>
        <WelcomeOverlay />
      </LocaleProvider>,
    ),
  );
  return container.querySelector<HTMLButtonElement>(".onb-cta");
}

describe("WelcomeOverlay", () => {
  it("shows on a first start; its button stores the flag, sends one event and hides it", () => {
    const button = start();
    expect(container.querySelector(".onb-title")?.textContent).toBe("欢迎使用澜溪选人");
    act(() => button!.click());
    expect(container.querySelector(".onb-overlay")).toBeNull();
    expect(window.localStorage.getItem(onboardingSeenKey)).toBe("1");
    expect(track.mock.calls).toEqual([["onboarding_completed"]]);
  });

  it("stays hidden once the flag is stored", () => {
    window.localStorage.setItem(onboardingSeenKey, "1");
    expect(start()).toBeNull();
  });

  it("goes away even when storage and the usage event fail", () => {
    const button = start();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    track.mockImplementation(() => {
      throw new Error("tracker down");
    });
    act(() => button!.click());
    expect(container.querySelector(".onb-overlay")).toBeNull();
  });
});
