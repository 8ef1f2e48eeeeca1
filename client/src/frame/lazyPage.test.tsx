// @vitest-environment jsdom
import { act, Suspense, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { domRootPerTest } from "../test/domRoot";
import { lazyPage } from "./lazyPage";

const dom = domRootPerTest();

// React tells of a misuse of `use` on the console only.
beforeEach(() => {
  vi.spyOn(console, "error");
});
afterEach(() => {
  expect(console.error).not.toHaveBeenCalled();
});

/** A page module that loads when the test says so, and counts how often it was asked for. */
function controlledModule() {
  let release: () => void = () => {};
  const module = {
    loads: 0,
    load: () => {
      module.loads += 1;
      return new Promise<(props: { name: string }) => string>((resolve) => {
        release = () => resolve(({ name }) => `page of ${name}`);
      });
    },
    release: () => release(),
  };
  return module;
}

/** Lets React work until the root shows `text`, within a bound. */
async function untilShown(text: string): Promise<void> {
  for (let waited = 0; dom.container.textContent !== text; waited += 10) {
    if (waited > 10_000) throw new Error(`"${text}" did not show: "${dom.container.textContent}"`);
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }
}

/**
 * The home page, then the lazily loaded page for a name once `show` names one, and every text that
 * the root showed meanwhile (the fallback shows as "…").
 */
function homeThenPage(page: ReturnType<typeof lazyPage<{ name: string }>>) {
  let setName: (name: string) => void = () => {};
  function Switch() {
    const [name, set] = useState("");
    setName = set;
    return <Suspense fallback="…">{name ? <page.Page name={name} /> : "home"}</Suspense>;
  }
  dom.render(<Switch />);
  const shown: string[] = [];
  const observer = new MutationObserver(() => shown.push(dom.container.textContent ?? ""));
  observer.observe(dom.container, { childList: true, subtree: true, characterData: true });
  return {
    shown,
    show: (name: string) =>
      act(async () => {
        setName(name);
        await Promise.resolve();
      }),
    stop: () => observer.disconnect(),
  };
}

describe("lazyPage", () => {
  it("suspends until its module is there, then draws it, having asked for the module once", async () => {
    const module = controlledModule();
    const page = lazyPage(module.load);
    const view = homeThenPage(page);
    await view.show("a");
    expect(dom.container.textContent).toBe("…");
    module.release();
    await untilShown("page of a");
    await view.show("b");
    expect(dom.container.textContent).toBe("page of b");
    view.stop();
    await page.preload();
    expect(module.loads).toBe(1);
  });

  it("draws at once, without the fallback in between, once preloaded", async () => {
    const module = controlledModule();
    const page = lazyPage(module.load);
    const preloaded = page.preload();
    module.release();
    await preloaded;
    const view = homeThenPage(page);
    await view.show("c");
    view.stop();
    expect(dom.container.textContent).toBe("page of c");
    expect(view.shown).not.toContain("…");
    expect(module.loads).toBe(1);
  });
});
