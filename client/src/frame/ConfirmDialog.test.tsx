// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { domRootPerTest } from "../test/domRoot";
import { ConfirmDialog, type ConfirmDialogProps } from "./ConfirmDialog";

const dom = domRootPerTest();

function show(props: Partial<ConfirmDialogProps> = {}) {
  const onClose = vi.fn();
  const onConfirm = vi.fn();
  dom.render(
    <ConfirmDialog
      title="Title"
      body="Body"
      confirm={{ label: "OK", tone: "red", onClick: onConfirm }}
      cancelLabel="Cancel"
      onClose={onClose}
      {...props}
    />,
  );
  const overlay = dom.container.firstElementChild as HTMLElement;
  const buttons = [...dom.container.querySelectorAll("button")];
  return { overlay, buttons, onClose, onConfirm };
}

describe("ConfirmDialog", () => {
  it.each([
    ["modal", "modal-cancel", "modal-confirm red"],
    ["bd-modal", "bd-modal-cancel", "bd-modal-confirm-red"],
    ["fav-modal", "fav-modal-cancel", "fav-modal-confirm-red"],
    ["set-modal", "set-modal-cancel", "set-modal-confirm-red"],
  ] as const)("the %s dialog keeps its place's class names", (stem, cancel, confirm) => {
    const { overlay, buttons } = show({ stem });
    expect(overlay.className).toBe(`${stem}-overlay show`);
    for (const part of ["box", "title", "body", "actions"]) {
      expect(dom.container.querySelector(`.${stem}-${part}`)).not.toBeNull();
    }
    expect(buttons.map((button) => button.className)).toEqual([cancel, confirm]);
  });

  // A mouse click as the browser delivers it: the click goes to the nearest element holding both
  // the press and the release.
  function mouseClick(pressOn: Element, releaseOn: Element, clickOn: Element) {
    act(() => {
      pressOn.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      releaseOn.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
      clickOn.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
  }

  it.each([
    ["pressed and released beside the box closes", "overlay", "overlay", 1],
    ["pressed beside the box and released inside it stays", "overlay", "box", 0],
    ["pressed inside the box and released beside it stays", "box", "overlay", 0],
    ["pressed and released inside the box stays", "box", "box", 0],
  ] as const)("a click %s", (_, press, release, closes) => {
    const { overlay, onClose } = show();
    const box = dom.container.querySelector<HTMLElement>(".modal-box")!;
    const place = { overlay, box };
    mouseClick(place[press], place[release], press === "box" && release === "box" ? box : overlay);
    expect(onClose).toHaveBeenCalledTimes(closes);
  });

  it("confirms by its own button", () => {
    const { buttons, onClose, onConfirm } = show();
    act(() => buttons[1]!.click());
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("without a confirm action offers one button that closes", () => {
    const { buttons, onClose } = show({ confirm: undefined });
    expect(buttons.map((button) => [button.className, button.textContent])).toEqual([["modal-confirm blue", "Cancel"]]);
    act(() => buttons[0]!.click());
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("kept in the page, it hides until open and can ignore clicks beside the box", () => {
    const { overlay, onClose } = show({ stem: "set-modal", open: false, backdropCloses: false });
    expect(overlay.className).toBe("set-modal-overlay");
    expect(dom.container.querySelector(".set-modal-box")!.getAttribute("aria-hidden")).toBe("true");
    act(() => {
      overlay.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      overlay.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
      overlay.click();
    });
    expect(onClose).not.toHaveBeenCalled();
  });
});
