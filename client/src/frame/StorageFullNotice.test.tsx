// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../i18n";
import { tellStorageFull, type NotSaved } from "../store/storageFull";
import { domRootPerTest } from "../test/domRoot";
import { StorageFullNotice } from "./StorageFullNotice";

const dom = domRootPerTest();

// jsdom lays nothing out, so every control would count as hidden to the dialog's Tab order.
beforeEach(() => {
  vi.spyOn(Element.prototype, "getClientRects").mockReturnValue([{}] as unknown as DOMRectList);
});
afterEach(() => {
  vi.restoreAllMocks();
});

/** The notice, and a field of the page behind it that has the focus. */
function draw(): HTMLInputElement {
  dom.render(
    <LocaleProvider>
      <input className="page-field" />
      <StorageFullNotice />
    </LocaleProvider>,
  );
  const field = dom.container.querySelector<HTMLInputElement>(".page-field")!;
  act(() => field.focus());
  return field;
}

const tell = (...told: NotSaved[]) => act(() => told.forEach(tellStorageFull));
const $ = (selector: string) => dom.container.querySelector<HTMLElement>(selector);
const lost = () => [...dom.container.querySelectorAll(".storage-notice-lost li")].map((item) => item.textContent);
const close = () => act(() => $(".storage-notice .modal-confirm")!.click());

/** A key on the focused element; answers whether the page took the key's default. */
function press(init: KeyboardEventInit): boolean {
  const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
  act(() => void document.activeElement!.dispatchEvent(event));
  return event.defaultPrevented;
}

describe("the full-storage notice", () => {
  it.each([
    [
      "two batches stopped",
      { key: "errors.storage.batch_stopped", vars: { batchId: "B00001", lost: 2, left: 3 } },
      { key: "errors.storage.batch_stopped", vars: { batchId: "B00002", lost: 2, left: 3 } },
      ["批次 B00001 已终止：2 份评分结果未能保存，3 份简历未评分。", "批次 B00002 已终止：2 份评分结果未能保存，3 份简历未评分。"],
    ],
    [
      "two refused favourites",
      { key: "errors.storage.favorite", vars: { name: "李娜" } },
      { key: "errors.storage.favorite", vars: { name: "张伟" } },
      ["「李娜」的收藏变更未保存。", "「张伟」的收藏变更未保存。"],
    ],
  ] as const)("names each of %s, which differ only in their values, and each one once", (_, first, second, texts) => {
    draw();
    tell(first, second, first, second);
    expect(lost()).toEqual(texts);
  });

  it("takes the focus into its dialog, keeps it there, and gives it back when closed", () => {
    const field = draw();
    tell({ key: "errors.storage.profile" });
    const dialog = $('[role="alertdialog"]')!;
    const button = $(".storage-notice .modal-confirm")!;
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.activeElement).toBe(button);

    // Its one control: Tab and WebKitGTK's Shift+Tab go round to it.
    expect(press({ key: "Tab", code: "Tab" })).toBe(true);
    expect(document.activeElement).toBe(button);
    expect(press({ key: "Unidentified", code: "Tab", shiftKey: true })).toBe(true);
    expect(document.activeElement).toBe(button);
    // Focus that a script puts on the page behind is taken back.
    act(() => field.focus());
    expect(document.activeElement).toBe(button);

    close();
    expect($(".storage-notice")).toBeNull();
    expect(document.activeElement).toBe(field);
  });

  it("tells a field's refused edit beside the page and leaves the focus in the field, until something unmarked joins it", () => {
    const field = draw();
    tell({ key: "errors.storage.eval_edit", vars: { name: "后端" }, marked: true });
    expect(lost()).toEqual(["对「后端」的修改未保存。"]);
    const aside = $(".storage-notice-aside")!;
    expect(aside.closest("[aria-live]")?.getAttribute("aria-live")).toBe("polite");
    expect(aside.getAttribute("aria-labelledby")).toBe("storage-notice-title");
    expect($('[role="alertdialog"]')).toBeNull();
    expect($(".storage-notice-overlay")).toBeNull();
    expect(document.activeElement).toBe(field);
    // Keys go on reaching the page.
    expect(press({ key: "Tab", code: "Tab" })).toBe(false);

    tell({ key: "errors.storage.eval_copy", vars: { name: "后端" } });
    expect($(".storage-notice-aside")).toBeNull();
    expect($('[role="alertdialog"]')).not.toBeNull();
    expect(lost()).toEqual(["对「后端」的修改未保存。", "「后端」的副本未创建。"]);
    expect(document.activeElement).toBe($(".storage-notice .modal-confirm"));
    close();
    expect(document.activeElement).toBe(field);
  });

  it("shows what was told before it was drawn, and only once", () => {
    tell({ key: "errors.storage.other" });
    draw();
    expect(lost()).toEqual(["有一项更改未保存。"]);
    close();
    // Drawn anew (a new page, say), it has nothing left to tell.
    dom.render(null);
    draw();
    expect($(".storage-notice")).toBeNull();
  });
});
