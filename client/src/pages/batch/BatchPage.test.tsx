// @vitest-environment jsdom
// The result drawer by keyboard: opened with Enter or Space it takes the focus, its controls stand
// in the Tab order right after its row, and when it closes with the focus inside, the focus goes
// back to that row, however the list was drawn meanwhile.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sampleBatch, sampleCandidate, sampleEval } from "../../batch/fakes";
import { tabStops } from "../../frame/useFocusTrap";
import { onboardingSeenKey } from "../../frame/WelcomeOverlay";
import type * as Platform from "../../platform";
import type { Candidate } from "../../store/records";
import { initStore, saveBatches, saveEvals } from "../../store/store";
import { domRootPerTest } from "../../test/domRoot";
import { wholeApp } from "../../test/wholeApp";

vi.mock("../../telemetry", () => ({ track: () => {} }));
// The file checks never answer: the resume panel stays loading, with its two header buttons.
vi.mock("../../platform", async (original) => ({ ...(await original<typeof Platform>()), invokeCommand: () => new Promise(() => {}) }));
vi.mock("../../updater", () => ({
  getUpdaterState: () => ({ status: "idle", update: null, progress: null, error: null }),
  subscribeUpdater: () => () => {},
  installAndRelaunch: () => Promise.resolve(),
}));

const dom = domRootPerTest();
const app = wholeApp(dom);

const candidate = (name: string, total: number, fields: Record<string, unknown> = {}) =>
  sampleCandidate(name, { total, hardTotal: 40, softTotal: 41, ...fields });

// In rank order: 张伟, 王芳, 李娜. 王芳 has no resume file but a breakdown, whose line is then the
// last control of her drawer.
const dimension = { id: "hard.go", name_internal: "Go", weight: 0.5, score: 8, reason: "" };
const candidates = [candidate("李娜", 70), candidate("张伟", 90), candidate("王芳", 80, { filePath: "", dimensions: [dimension] })];
const files = candidates.map((c) => ({ name: c.fileName, path: `/resumes/${c.fileName}`, size: 1000, charEstimate: 100 }));
const batch = sampleBatch(files, { status: "done", endStr: "09:10", candidates, progress: 3, phase: "scoring" });

function storeCandidates(list: Candidate[]): void {
  saveBatches([{ ...batch, candidates: list }]);
}

const $ = (selector: string) => dom.container.querySelector<HTMLElement>(selector);
const drawer = () => $(".result-drawer")!;
const row = (name: string) =>
  [...dom.container.querySelectorAll<HTMLElement>(".candidate-row")].find((r) => r.querySelector(".c-fullname")?.textContent === name)!;
const drawerName = () => $(".result-drawer .drawer-name")?.textContent ?? null;
const focused = () => document.activeElement;
/** The last control of 张伟's and 李娜's drawers: the resume panel's open-folder button. */
const lastOfDrawer = () => [...drawer().querySelectorAll<HTMLElement>(".pdf-header-btn")].at(-1)!;

// The keys as each engine sends them: WebKitGTK's Shift+Tab has no key value, only the code.
const tab = { key: "Tab", code: "Tab" };
const webkitShiftTab = { key: "Unidentified", code: "Tab", shiftKey: true };
const chromiumShiftTab = { key: "Tab", code: "Tab", shiftKey: true };
const enter = { key: "Enter", code: "Enter" };
const space = { key: " ", code: "Space" };

/**
 * Tab as the browser moves it when the page leaves the key alone: to the next stop in document
 * order after the focused element (before it, with Shift), also from an element Tab does not stop
 * at.
 */
function browserTab(backwards: boolean): void {
  const from = focused() as HTMLElement;
  const stops = tabStops(document.body).filter((stop) => stop !== from);
  const follows = (stop: HTMLElement) => (from.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  const next = backwards ? stops.filter((stop) => !follows(stop) && !stop.contains(from)).at(-1) : stops.find(follows);
  next?.focus();
}

/** A key pressed on the focused element; a Tab the page did not take moves as the browser's. */
async function press(key: KeyboardEventInit): Promise<void> {
  const event = new KeyboardEvent("keydown", { ...key, bubbles: true, cancelable: true });
  await act(async () => {
    (focused() ?? document.body).dispatchEvent(event);
    await Promise.resolve();
  });
  if (key.code === "Tab" && !event.defaultPrevented) browserTab(key.shiftKey === true);
}

/** A click where the pointer puts the focus first: on a control, or on nothing for the bare list. */
async function pointerClick(target: HTMLElement): Promise<void> {
  if (target.tabIndex >= 0) target.focus();
  else (focused() as HTMLElement | null)?.blur();
  await act(async () => {
    target.click();
    await Promise.resolve();
  });
}

async function openByKey(name: string, key: KeyboardEventInit = enter): Promise<void> {
  row(name).focus();
  await press(key);
  expect(drawerName()).toBe(name);
}

beforeEach(async () => {
  window.localStorage.clear();
  window.localStorage.setItem(onboardingSeenKey, "1");
  initStore();
  saveEvals([sampleEval(files)]);
  storeCandidates(candidates);
  // jsdom lays nothing out: what shows is what is not in the hidden tab.
  vi.spyOn(Element.prototype, "getClientRects").mockImplementation(function (this: Element) {
    return (this.closest(".bd-tab-content:not(.active)") ? [] : [{}]) as unknown as DOMRectList;
  });
  await app.visit("/batch/B00001");
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("the result drawer by keyboard", () => {
  it.each([
    ["Enter", enter],
    ["Space", space],
  ])("opened with %s, it takes the focus, named by its candidate; Tab leads to its close button", async (_, key) => {
    await openByKey("张伟", key);
    expect(drawer().classList).toContain("open");
    expect(focused()).toBe(drawer());
    expect(drawer().getAttribute("aria-label")).toBe("张伟");
    // A panel beside the list, not a dialog.
    expect(drawer().getAttribute("role")).toBe("region");
    expect(drawer().hasAttribute("aria-modal")).toBe(false);
    await press(tab);
    expect(focused()).toBe($(".drawer-close"));
  });

  it("opened by a click, it leaves the focus on the clicked row, and Tab from there enters it", async () => {
    await pointerClick(row("张伟"));
    expect(drawerName()).toBe("张伟");
    expect(focused()).toBe(row("张伟"));
    await press(tab);
    expect(focused()).toBe($(".drawer-close"));
  });

  // The drawer of the first row, 张伟, with the focus on it.
  it.each([
    ["WebKitGTK's Shift+Tab from its focused panel goes back to its row", () => drawer(), webkitShiftTab, () => row("张伟")],
    ["WebKitGTK's Shift+Tab from its close button goes back to its row", () => $(".drawer-close")!, webkitShiftTab, () => row("张伟")],
    ["Chromium's Shift+Tab from its close button goes back to its row", () => $(".drawer-close")!, chromiumShiftTab, () => row("张伟")],
    ["Tab from its row enters it again", () => row("张伟"), tab, () => $(".drawer-close")!],
    ["Tab from its last control goes on to the next row", lastOfDrawer, tab, () => row("王芳")],
    ["Shift+Tab from the next row goes back into it, to its last control", () => row("王芳"), webkitShiftTab, lastOfDrawer],
    ["Tab from the last row passes it by, to the export button", () => row("李娜"), tab, () => $(".btn-export")!],
    ["Shift+Tab from the export button passes it by, to the last row", () => $(".btn-export")!, webkitShiftTab, () => row("李娜")],
  ])("%s", async (_, from, key, to) => {
    await openByKey("张伟");
    from().focus();
    await press(key);
    expect(focused()).toBe(to());
  });

  it("Tab from the breakdown line, the last control of a drawer without a resume file, goes on to the next row", async () => {
    await openByKey("王芳");
    $(".drawer-dims summary")!.focus();
    await press(tab);
    expect(focused()).toBe(row("李娜"));
  });

  it("closed by its close button, it gives the focus back to its row, and Tab from the row goes on down the list", async () => {
    await openByKey("张伟");
    await press(tab);
    await pointerClick($(".drawer-close")!);
    expect(drawer().classList).not.toContain("open");
    expect(focused()).toBe(row("张伟"));
    await press(tab);
    expect(focused()).toBe(row("王芳"));
  });

  it("closed by a click on the bare list, it leaves the focus where the pointer put it", async () => {
    await openByKey("张伟");
    await pointerClick($(".candidate-list")!);
    expect(drawer().classList).not.toContain("open");
    expect(focused()).toBe(document.body);
  });

  it("closed by collapsing its section, it leaves the focus on the section's header", async () => {
    await openByKey("张伟");
    const header = $('.accordion-section[data-group="normal"] .accordion-header')!;
    await pointerClick(header);
    expect(drawer().classList).not.toContain("open");
    expect(focused()).toBe(header);
  });

  it("switched to another row by Enter, it takes the focus again and gives it back to that row", async () => {
    await openByKey("张伟");
    await openByKey("李娜");
    expect(focused()).toBe(drawer());
    await press(tab);
    await pointerClick($(".drawer-close")!);
    expect(focused()).toBe(row("李娜"));
  });

  it("gives the focus back to the row it was opened from when two files bear one name", async () => {
    const twin = { ...candidate("张伟", 60), fileName: "张伟.PDF" };
    await act(async () => {
      storeCandidates([...candidates, twin]);
      await Promise.resolve();
    });
    const [first, second] = [...dom.container.querySelectorAll<HTMLElement>(".candidate-row")].filter((r) => r.textContent?.includes("张伟"));
    second!.focus();
    await press(enter);
    expect(focused()).toBe(drawer());
    await press(tab);
    await pointerClick($(".drawer-close")!);
    expect(focused()).toBe(second);
    expect(focused()).not.toBe(first);
  });

  it("finds its row again when the list is drawn anew: the focus goes to the row as it is now", async () => {
    await openByKey("王芳");
    const before = row("王芳");
    // A store write puts a new first candidate above her: every row below it is drawn anew.
    await act(async () => {
      storeCandidates([candidate("赵敏", 95), ...candidates]);
      await Promise.resolve();
    });
    expect(before.isConnected).toBe(false);
    expect(drawerName()).toBe("王芳");
    await press(tab);
    expect(focused()).toBe($(".drawer-close"));
    await press(webkitShiftTab);
    expect(focused()).toBe(row("王芳"));
    await press(tab);
    await pointerClick($(".drawer-close")!);
    expect(focused()).toBe(row("王芳"));
    expect(row("王芳").isConnected).toBe(true);
  });
});
