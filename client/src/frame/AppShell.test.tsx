// @vitest-environment jsdom
import { act } from "react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { domRootPerTest } from "../test/domRoot";
import { LocaleProvider } from "../i18n";
import { createEval, initStore, loadEvals } from "../store/store";
import type { UpdaterState } from "../updater";
import { AppShell, chipRefreshMs } from "./AppShell";
import { onboardingSeenKey } from "./WelcomeOverlay";

const updater = vi.hoisted(() => {
  const listeners = new Set<(state: UpdaterState) => void>();
  return {
    listeners,
    getUpdaterState: (): UpdaterState => ({ status: "idle", update: null, progress: null, error: null }),
    subscribeUpdater: (listener: (state: UpdaterState) => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    installAndRelaunch: vi.fn(() => Promise.resolve()),
  };
});
vi.mock("../updater", () => updater);

const dom = domRootPerTest();

beforeEach(() => {
  vi.useFakeTimers();
  window.localStorage.clear();
  window.localStorage.setItem(onboardingSeenKey, "1");
  initStore();
  dom.render(
    <LocaleProvider>
      <MemoryRouter>
        <AppShell>{null}</AppShell>
      </MemoryRouter>
    </LocaleProvider>,
  );
});

afterEach(() => {
  vi.useRealTimers();
});

const chipIds = () => [...dom.container.querySelectorAll<HTMLElement>(".s-chip")].map((chip) => chip.dataset.evalId);
const upgrade = () => dom.container.querySelector<HTMLButtonElement>(".s-icon-upgrade");

describe("AppShell", () => {
  it("shows the upgrade entry while an update is downloaded, without a reload", () => {
    expect(upgrade()).toBeNull();
    const downloaded: UpdaterState = { status: "downloaded", update: null, progress: null, error: null };
    act(() => updater.listeners.forEach((listener) => listener(downloaded)));
    expect(upgrade()?.getAttribute("aria-label")).toBe("更新客户端");
    expect(upgrade()?.querySelector(".s-icon-dot")).not.toBeNull();
    act(() => upgrade()!.click());
    expect(updater.installAndRelaunch).toHaveBeenCalledTimes(1);
    act(() => updater.listeners.forEach((listener) => listener({ ...downloaded, status: "error" })));
    expect(upgrade()).toBeNull();
  });

  it("rebuilds the chips after a store event and every 2,000 ms", async () => {
    await act(async () => {
      createEval();
      await Promise.resolve();
    });
    expect(chipIds()).toEqual(["E00001"]);

    // A change in place without a save fires no event: the periodic refresh picks it up.
    act(() => void loadEvals().push({ ...loadEvals()[0]!, id: "E00009" }));
    expect(chipIds()).toEqual(["E00001"]);
    act(() => {
      vi.advanceTimersByTime(chipRefreshMs);
    });
    expect(chipIds()).toEqual(["E00001", "E00009"]);
  });
});

describe("closing a chip", () => {
  const tooltip = () => dom.container.querySelector(".s-tooltip-float");
  const hoverChip = () => {
    const chip = dom.container.querySelector<HTMLElement>(".s-chip")!;
    act(() => void chip.dispatchEvent(new MouseEvent("mouseover", { bubbles: true, relatedTarget: document.body })));
    return chip;
  };

  beforeEach(async () => {
    await act(async () => {
      createEval();
      createEval();
      await Promise.resolve();
    });
  });

  it.each([
    ["before the tooltip shows", 400],
    ["while it shows", 800],
  ])("takes the chip's tooltip with it %s", async (_, hoveredMs) => {
    const chip = hoverChip();
    act(() => void vi.advanceTimersByTime(hoveredMs));
    await act(async () => {
      chip.querySelector<HTMLButtonElement>(".chip-close")!.click();
      await Promise.resolve();
    });
    act(() => void vi.advanceTimersByTime(1_000));
    expect(chipIds()).toEqual(["E00002"]);
    expect(tooltip()).toBeNull();
  });
});
