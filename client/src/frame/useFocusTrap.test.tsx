// @vitest-environment jsdom
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { domRootPerTest } from "../test/domRoot";
import { useFocusTrap } from "./useFocusTrap";

const dom = domRootPerTest();

function Dialog() {
  const boxRef = useRef<HTMLDivElement>(null);
  useFocusTrap(boxRef);
  return (
    <div ref={boxRef} tabIndex={-1}>
      <button type="button" className="first" />
      <button type="button" className="middle" />
      <button type="button" className="last" />
    </div>
  );
}

const $ = (selector: string) => dom.container.querySelector<HTMLElement>(selector)!;

/** The key pressed on the focused element; answers whether the page took the key's default. */
function pressOnFocus(init: KeyboardEventInit): boolean {
  const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
  document.activeElement!.dispatchEvent(event);
  return event.defaultPrevented;
}

// jsdom lays nothing out, so every element would count as hidden.
beforeEach(() => {
  vi.spyOn(Element.prototype, "getClientRects").mockReturnValue([{}] as unknown as DOMRectList);
});
afterEach(() => {
  vi.restoreAllMocks();
});

// The events as each engine sends them: WebKitGTK's Shift+Tab has no key value, only the code.
const webkitShiftTab = { key: "Unidentified", code: "Tab", shiftKey: true };
const chromiumShiftTab = { key: "Tab", code: "Tab", shiftKey: true };
const tab = { key: "Tab", code: "Tab" };

describe("useFocusTrap", () => {
  it.each([
    ["WebKitGTK's Shift+Tab on the first control goes round to the last", ".first", webkitShiftTab, ".last", true],
    ["Chromium's Shift+Tab on the first control goes round to the last", ".first", chromiumShiftTab, ".last", true],
    ["Tab on the last control goes round to the first", ".last", tab, ".first", true],
    ["WebKitGTK's Shift+Tab between controls is the browser's", ".middle", webkitShiftTab, ".middle", false],
    ["Tab between controls is the browser's", ".middle", tab, ".middle", false],
    ["Control with WebKitGTK's Shift+Tab is not a Tab for the dialog", ".first", { ...webkitShiftTab, ctrlKey: true }, ".first", false],
    ["another key without a value is not Tab", ".first", { key: "Unidentified", code: "KeyQ", shiftKey: true }, ".first", false],
  ] as const)("%s", (_, from, key, to, prevented) => {
    dom.render(<Dialog />);
    $(from).focus();
    expect(pressOnFocus(key)).toBe(prevented);
    expect(document.activeElement).toBe($(to));
  });
});
