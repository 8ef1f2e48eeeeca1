// @vitest-environment jsdom
// The pages that a start does not draw are loaded after its first frame, and then draw at once.
import { act } from "react";
import { MemoryRouter } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../i18n";
import { initStore } from "../store/store";
import { domRootPerTest } from "../test/domRoot";
import { AppRoutes, loadLaterPages } from "./routes";
import { onboardingSeenKey } from "./WelcomeOverlay";

vi.mock("../telemetry", () => ({ track: () => {} }));
const laterPages = vi.hoisted(() => ({ imported: false }));
vi.mock("../pages/laterPages", async (original) => {
  laterPages.imported = true;
  return await original();
});

const dom = domRootPerTest();

beforeEach(() => {
  window.localStorage.clear();
  window.localStorage.setItem(onboardingSeenKey, "1");
  initStore();
});

function start(path: string) {
  dom.render(null);
  dom.render(
    <LocaleProvider>
      <MemoryRouter initialEntries={[path]}>
        <AppRoutes />
      </MemoryRouter>
    </LocaleProvider>,
  );
}

/** Lets the page work until `done` holds, within a bound. */
async function until(done: () => boolean, what: string): Promise<void> {
  for (let waited = 0; !done(); waited += 10) {
    if (waited > 60_000) throw new Error(`${what} did not happen`);
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }
}

describe("AppRoutes", () => {
  // One test, since the module is imported once in a test file.
  it("loads the other pages only after the home page's first frame, and then draws them at once", async () => {
    const frames: number[] = [];
    const requestFrame = window.requestAnimationFrame.bind(window);
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) =>
      requestFrame((time) => {
        frames.push(time);
        callback(time);
      }),
    );
    start("/");
    expect(dom.container.querySelector(".btn-primary")).not.toBeNull();
    expect(laterPages.imported).toBe(false);
    await until(() => laterPages.imported, "the other pages' import");
    expect(frames.length).toBeGreaterThanOrEqual(2);

    await loadLaterPages();
    start("/favorites");
    expect(dom.container.querySelector(".fav-empty")).not.toBeNull();
  });
});
