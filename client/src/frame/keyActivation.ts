// Keyboard activation for the few clickable elements that cannot be a real link or button: those
// that hold a control of their own (a sidebar chip and its close button, a home row and its delete
// button, a favourite's row and its links, a running batch's card and its link to the batch), as
// HTML allows no control inside <a> or <button>, and the result list's rows, whose block layout a
// <button> may not hold. Everything else that acts is a <button> and everything that leads to
// another page an <a>, which the browser already drives.
import type { KeyboardEvent } from "react";

/**
 * A key pressed on the element itself, without a modifier. Keys pressed on a control inside it
 * (Enter on the row's delete button) bubble up here and belong to that control.
 */
function ownKey(event: KeyboardEvent<HTMLElement>, keys: readonly string[]): boolean {
  return event.target === event.currentTarget && keys.includes(event.key) && !event.repeat && !event.altKey && !event.ctrlKey && !event.metaKey;
}

/** An element that leads to another page, as a link: it takes the focus and Enter follows it. */
export function linkKeys(follow: () => void) {
  return {
    role: "link",
    tabIndex: 0,
    onKeyDown: (event: KeyboardEvent<HTMLElement>) => {
      if (!ownKey(event, ["Enter"])) return;
      event.preventDefault();
      follow();
    },
  } as const;
}

/** An element that acts on the page, as a button: it takes the focus, and Enter and Space act. */
export function buttonKeys(act: () => void) {
  return {
    role: "button",
    tabIndex: 0,
    onKeyDown: (event: KeyboardEvent<HTMLElement>) => {
      if (!ownKey(event, ["Enter", " "])) return;
      // Space would also scroll the list the element stands in.
      event.preventDefault();
      act();
    },
  } as const;
}
