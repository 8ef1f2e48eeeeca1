// @vitest-environment jsdom
import { act, useRef } from "react";
import { describe, expect, it } from "vitest";
import { domRootPerTest } from "../test/domRoot";
import { useFocusHandOver } from "./useFocusHandOver";

const dom = domRootPerTest();

/**
 * A control whose action takes it away: a click starts the action, and its outcome is drawn in a
 * later render (`done`), as a store refresh or a dialog's answer draws it, with the successor in
 * the control's place.
 */
function Replaced({ done }: { done: boolean }) {
  const successorRef = useRef<HTMLButtonElement>(null);
  const handOver = useFocusHandOver(successorRef);
  return (
    <>
      <input className="elsewhere" />
      <button type="button" className="call-off" onClick={handOver.cancel} />
      {done ? (
        <button key="successor" type="button" className="successor" ref={successorRef} />
      ) : (
        <button key="action" type="button" className="action" onClick={handOver.start} />
      )}
    </>
  );
}

const $ = (selector: string) => dom.container.querySelector<HTMLElement>(selector)!;

describe("useFocusHandOver", () => {
  it.each([
    ["gives the lost focus to the successor once it shows", () => {}, ".successor"],
    ["leaves the focus where it moved meanwhile", () => $(".elsewhere").focus(), ".elsewhere"],
    ["hands nothing on once the action was called off", () => act(() => $(".call-off").click()), null],
  ] as const)("%s", (_, meanwhile, focused) => {
    dom.render(<Replaced done={false} />);
    $(".action").focus();
    act(() => $(".action").click());
    meanwhile();
    // The successor has not shown yet: the action goes on.
    dom.render(<Replaced done={false} />);
    dom.render(<Replaced done />);
    expect(document.activeElement).toBe(focused === null ? document.body : $(focused));
  });

  it.each([
    ["on the control it chose", () => $(".elsewhere").focus(), ".elsewhere"],
    // A click on the page's bare part takes the focus from the control to the body.
    ["on the body, after a click on the page's bare part", () => $(".successor").blur(), null],
  ] as const)("acts once: a click after it and a later render leave the focus %s", (_, click, focused) => {
    dom.render(<Replaced done={false} />);
    $(".action").focus();
    act(() => $(".action").click());
    dom.render(<Replaced done />);
    expect(document.activeElement).toBe($(".successor"));
    click();
    dom.render(<Replaced done />);
    expect(document.activeElement).toBe(focused === null ? document.body : $(focused));
  });
});
