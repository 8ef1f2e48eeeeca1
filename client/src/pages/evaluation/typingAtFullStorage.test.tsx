// @vitest-environment jsdom
// Typing on the evaluation page when the storage is full: every key stays in its field, which is
// marked as not saved; that is told once a field, beside the page, and the focus stays where the
// user put it; the title, the breadcrumb and the sidebar go on showing the stored name until the
// store takes the typed one. A write that fails for another reason is no full storage: it goes on
// as the error it is, and is reported.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sampleEval } from "../../batch/fakes";
import { onboardingSeenKey } from "../../frame/WelcomeOverlay";
import type * as Platform from "../../platform";
import { getEval, initStore, storageKeys } from "../../store/store";
import { installErrorHooks } from "../../telemetry/crashReporter";
import { domRootPerTest } from "../../test/domRoot";
import { eventually } from "../../test/eventually";
import { installFakeFetch, type FakeFetch } from "../../test/fakeFetch";
import { MemoryStorage } from "../../test/fakeWindow";
import { wholeApp } from "../../test/wholeApp";

vi.mock("../../telemetry", () => ({ track: () => {} }));
// The native commands never answer, so that no background compile writes while the page is shown.
vi.mock("../../platform", async (original) => ({ ...(await original<typeof Platform>()), invokeCommand: () => new Promise(() => {}) }));
vi.mock("../../updater", () => ({
  getUpdaterState: () => ({ status: "idle", update: null, progress: null, error: null }),
  subscribeUpdater: () => () => {},
  installAndRelaunch: () => Promise.resolve(),
}));

const files = [{ name: "李娜.pdf", path: "/r/李娜.pdf", size: 800, charEstimate: 100 }];
const stored = { name: "后端", note: "春招", jd: "Go 后端开发", prefs: [{ text: "五年以上 Go 经验", weight: 6 }], redlines: ["外包"] };

const dom = domRootPerTest();
const { visit, click, texts } = wholeApp(dom);
let storage: MemoryStorage;

beforeEach(async () => {
  storage = new MemoryStorage();
  Object.defineProperty(window, "localStorage", { configurable: true, value: storage });
  storage.setItem(onboardingSeenKey, "1");
  storage.setItem(storageKeys.evals, JSON.stringify([sampleEval(files, stored)]));
  storage.setItem(storageKeys.batches, "[]");
  storage.setItem(storageKeys.favorites, "[]");
  initStore();
  storage.leaveRoom(0);
  await visit("/evaluation/E00001");
});

afterEach(() => {
  dom.render(null);
  vi.restoreAllMocks();
});

const $ = <T extends HTMLElement = HTMLElement>(selector: string) => dom.container.querySelector<T>(selector)!;

/** Moves the focus as a click or Tab does; the field it leaves gets its blur. */
const focus = (field: HTMLElement) => act(() => field.focus());

/** Types into a field as the browser reports it: the field's own value setter, then an input event. */
function type(field: HTMLInputElement | HTMLTextAreaElement, value: string) {
  act(() => {
    Reflect.set(Object.getPrototypeOf(field) as object, "value", value, field);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const told = () => texts(".storage-notice-lost li");
const closeNotice = () => click(".storage-notice .modal-confirm");
/** The mark that a field names as its description, or null. */
const markOf = (field: HTMLElement) => {
  const id = field.getAttribute("aria-describedby");
  return id ? document.getElementById(id) : null;
};
const chip = () => $(".s-chip");
const storedName = () => (JSON.parse(storage.getItem(storageKeys.evals)!) as { name: string }[])[0]!.name;

describe("typing the name at a full storage", () => {
  it("keeps every key in the field, marks it, tells it once without taking the focus, and shows the stored name everywhere else", async () => {
    const before = storage.snapshot();
    const name = $<HTMLInputElement>("#eval-name");
    focus(name);
    type(name, "后端a");
    expect(told()).toEqual(["对「后端」的修改未保存。"]);
    expect($(".storage-notice-aside")).not.toBeNull();
    expect(dom.container.querySelector('[role="alertdialog"]')).toBeNull();
    expect(document.activeElement).toBe(name);
    type(name, "后端ab");
    await closeNotice();
    // The user clicks back into the field and types on: told once is enough.
    focus(name);
    type(name, "后端abc");
    expect(dom.container.querySelector(".storage-notice")).toBeNull();

    expect(name.value).toBe("后端abc");
    expect(document.activeElement).toBe(name);
    expect(markOf(name)?.textContent).toBe("未保存（存储空间已满）");
    expect(markOf(name)?.className).toBe("field-unsaved");
    expect(texts(".eval-title")).toEqual(["后端"]);
    expect(texts(".crumb-current")).toEqual(["后端(E00001)"]);
    expect(chip().getAttribute("aria-label")).toBe("后端");
    expect(chip().textContent).toBe("后");
    expect(storage.snapshot()).toEqual(before);

    // Typed back to what is stored, the field holds nothing unsaved; typed on, it is told again.
    type(name, "后端");
    expect(markOf(name)).toBeNull();
    expect(dom.container.querySelector(".field-unsaved")).toBeNull();
    type(name, "后端x");
    expect(told()).toEqual(["对「后端」的修改未保存。"]);
    expect(markOf(name)).not.toBeNull();
  });

  it("stores the typed name once a deletion makes room, and then shows it everywhere", async () => {
    const name = $<HTMLInputElement>("#eval-name");
    focus(name);
    type(name, "后端工程师");
    await closeNotice();
    expect(markOf(name)).not.toBeNull();

    // Removing the preference frees more room than the longer name needs; the form is stored whole.
    await click(".pref-delete");
    expect(dom.container.querySelector(".storage-notice")).toBeNull();
    expect(markOf(name)).toBeNull();
    expect(storedName()).toBe("后端工程师");
    expect(getEval("E00001")?.prefs).toEqual([]);
    expect(texts(".eval-title")).toEqual(["后端工程师"]);
    expect(texts(".crumb-current")).toEqual(["后端工程师(E00001)"]);
    await eventually(() => expect(chip().getAttribute("aria-label")).toBe("后端工程师"));
  });
});

describe("leaving a field at a full storage", () => {
  it.each([
    ["the note", "#eval-note", "春招，急招", "春招"],
    ["the job description", ".field-textarea", "Go 与 Rust 后端开发", "Go 后端开发"],
    ["a preference", ".pref-input", "五年以上 Go 经验，带过团队", "五年以上 Go 经验"],
    ["a preference's weight", ".weight-input", "9", "6"],
    ["a red line", ".redline-input", "外包公司", "外包"],
  ])("keeps %s as typed, marks it, and tells it once, with the focus where the user put it", async (_, selector, typed, asStored) => {
    const before = storage.snapshot();
    const field = $<HTMLInputElement>(selector);
    const next = $<HTMLInputElement>("#eval-name");
    focus(field);
    type(field, typed);
    expect(markOf(field)).toBeNull();
    focus(next);
    expect(told()).toEqual(["对「后端」的修改未保存。"]);
    expect(dom.container.querySelector('[role="alertdialog"]')).toBeNull();
    expect(document.activeElement).toBe(next);
    expect(field.value).toBe(typed);
    expect(markOf(field)?.textContent).toBe("未保存（存储空间已满）");
    expect(storage.snapshot()).toEqual(before);

    await closeNotice();
    focus(field);
    focus(next);
    expect(dom.container.querySelector(".storage-notice")).toBeNull();
    expect(markOf(field)).not.toBeNull();

    // Typed back to what is stored, it loses its mark at once.
    focus(field);
    type(field, asStored);
    expect(markOf(field)).toBeNull();
  });
});

describe("a write that fails for another reason than a full storage", () => {
  let fakeFetch: FakeFetch;
  const crashReports = () => (fakeFetch.bodies() as { error_type: string }[]).map((report) => report.error_type);

  const steps: Record<string, () => void | Promise<void>> = {
    "typing the name": () => type($<HTMLInputElement>("#eval-name"), "后端a"),
    "leaving the note": () => {
      focus($("#eval-note"));
      type($<HTMLInputElement>("#eval-note"), "春招，急招");
      focus($("#eval-name"));
    },
    "duplicating the evaluation": () => click(".btn-duplicate"),
    "closing its chip": () => click(".chip-close"),
  };

  beforeEach(() => {
    installErrorHooks();
    fakeFetch = installFakeFetch();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });

  // The reporter posts one report at a time: each one is answered, so that the next test's goes out.
  afterEach(async () => {
    for (const post of fakeFetch.pending.splice(0)) post.resolve();
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
  });

  it.each(Object.keys(steps))("%s goes on as the error it is, and is reported, not told", async (step) => {
    const insecure = new DOMException("The operation is insecure.", "SecurityError");
    vi.spyOn(storage, "setItem").mockImplementation(() => {
      throw insecure;
    });
    const uncaught: unknown[] = [];
    const seeError = (event: ErrorEvent) => uncaught.push(event.error);
    window.addEventListener("error", seeError);
    try {
      await steps[step]!();
      await eventually(() => expect(crashReports()).toEqual(["SecurityError"]));
    } finally {
      window.removeEventListener("error", seeError);
    }
    expect(uncaught).toEqual([insecure]);
    expect(dom.container.querySelector(".storage-notice")).toBeNull();
    expect(dom.container.querySelector(".field-unsaved")).toBeNull();
  });

  it.each(Object.keys(steps))("while %s at a full storage is told, and reported to nobody", async (step) => {
    await steps[step]!();
    expect(told()).toHaveLength(1);
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(fakeFetch.fetch).not.toHaveBeenCalled();
  });
});
