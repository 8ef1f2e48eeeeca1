// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n";
import { domRootPerTest } from "../../test/domRoot";
import type { UpdaterState } from "../../updater";
import { AboutSettings } from "./AboutSettings";

const updater = vi.hoisted(() => {
  const listeners = new Set<(state: UpdaterState) => void>();
  return {
    listeners,
    getUpdaterState: (): UpdaterState => ({ status: "idle", update: null, progress: null, error: null }),
    subscribeUpdater: (listener: (state: UpdaterState) => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    checkForUpdates: vi.fn(() => Promise.resolve("up-to-date")),
    installAndRelaunch: vi.fn(() => Promise.resolve()),
  };
});
vi.mock("../../updater", () => updater);

const shell = vi.hoisted(() => ({
  version: null as null | ((text: string) => void),
  getAppVersion: () => new Promise<string>((resolve) => (shell.version = resolve)),
  openUrl: vi.fn(() => Promise.resolve()),
}));
vi.mock("../../frame/shellServices", () => shell);

const dom = domRootPerTest();

beforeEach(() => {
  window.localStorage.clear();
  window.localStorage.setItem("brivel_prefs", JSON.stringify({ fontSize: 0, locale: "en" }));
  dom.render(
    <LocaleProvider>
      <AboutSettings />
    </LocaleProvider>,
  );
});

afterEach(() => updater.listeners.clear());

const updateRow = () => dom.container.querySelectorAll(".set-row")[0]!;
const updateButton = () => updateRow().querySelector("button")!;
const emit = (state: Partial<UpdaterState>) =>
  act(() => updater.listeners.forEach((listener) => listener({ status: "idle", update: null, progress: null, error: null, ...state })));

describe("AboutSettings", () => {
  it("shows the version once the shell has told it", async () => {
    expect(dom.container.querySelector(".set-about-ver")?.textContent).toBe("Version v0.1.0-beta");
    await act(async () => {
      shell.version?.("0.3.1");
      await Promise.resolve();
    });
    expect(dom.container.querySelector(".set-about-ver")?.textContent).toBe("Version v0.3.1");
    emit({ status: "up-to-date" });
    expect(updateRow().querySelector(".set-row-desc")?.textContent).toBe("You're on the latest version v0.3.1");
  });

  it("follows the updater: a busy check is disabled and turns, a downloaded update installs", () => {
    act(() => updateButton().click());
    expect(updater.checkForUpdates).toHaveBeenCalledWith({ silent: false });

    emit({ status: "checking" });
    expect(updateButton().disabled).toBe(true);
    expect(updateButton().textContent).toBe("Checking…");
    expect(updateButton().querySelector("svg")?.classList.contains("set-updater-spin")).toBe(true);

    emit({ status: "downloading", progress: { downloaded: 1, total: 4 } });
    expect(updateRow().querySelector(".set-row-desc")?.textContent).toBe("Downloading the latest version (25%)…");
    expect(updateButton().disabled).toBe(true);

    emit({ status: "downloaded", update: { version: "0.2.0", date: "", body: "" } });
    expect(updateButton().className).toBe("set-btn-primary");
    expect(updateButton().textContent).toBe("Install & relaunch");
    act(() => updateButton().click());
    expect(updater.installAndRelaunch).toHaveBeenCalledTimes(1);
  });

  it("opens the feedback mail and the web site, and stops listening when it closes", () => {
    const [mail, site] = [...dom.container.querySelectorAll<HTMLButtonElement>(".set-btn-outline")].slice(1);
    act(() => mail!.click());
    act(() => site!.click());
    expect(shell.openUrl.mock.calls).toEqual([
      ["mailto:feedback@brivel.example?subject=Brivel%20Feedback%20v0.1.0-beta"],
      ["https://brivel.example"],
    ]);
    expect(updater.listeners.size).toBe(1);
    dom.render(null);
    expect(updater.listeners.size).toBe(0);
  });
});
