import { useEffect, type RefObject } from "react";
import { isTabKey } from "./tabKey";

const tabbable = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

/** The elements inside the container that Tab stops at, in document order; hidden ones take no focus. */
export function tabStops(container: Element): HTMLElement[] {
  return (
    [...container.querySelectorAll<HTMLElement>(tabbable)]
      .filter((element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden")
      // A list of selectors should match in document order, but not every implementation keeps
      // it (jsdom's gives some of the attribute matches after the others).
      .sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1))
  );
}

/** The containers that hold the focus now, the latest opened last: only that one acts. */
const openTraps: HTMLElement[] = [];

/**
 * Keeps the keyboard focus inside a card or dialog that covers the page while it is open: the
 * focus moves into it when it opens, Tab and Shift+Tab go round its own controls, focus that lands
 * elsewhere (a click cannot reach the page behind, a script can) is taken back, and when it
 * closes the focus returns to where it was, as long as that element is still on the page. The
 * container takes the focus itself (it needs tabIndex -1) when it holds no control.
 */
export function useFocusTrap(containerRef: RefObject<HTMLElement | null>, active = true, initialFocusRef?: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const container = containerRef.current;
    if (!active || !container) return;
    const returnTo = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
    openTraps.push(container);
    const innermost = () => openTraps[openTraps.length - 1] === container;
    const holdsFocus = () => document.activeElement !== container && container.contains(document.activeElement);
    const focusFirst = () => (initialFocusRef?.current ?? tabStops(container)[0] ?? container).focus();
    if (!holdsFocus()) focusFirst();

    const onKeyDown = (event: KeyboardEvent) => {
      if (!isTabKey(event) || event.altKey || event.ctrlKey || event.metaKey || !innermost()) return;
      const stops = tabStops(container);
      const edge = event.shiftKey ? stops[0] : stops[stops.length - 1];
      if (holdsFocus() && document.activeElement !== edge) return;
      event.preventDefault();
      (stops.length === 0 ? container : event.shiftKey ? stops[stops.length - 1]! : stops[0]!).focus();
    };
    const onFocusIn = (event: FocusEvent) => {
      if (innermost() && event.target instanceof Node && !container.contains(event.target)) focusFirst();
    };
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("focusin", onFocusIn);
      openTraps.splice(openTraps.indexOf(container), 1);
      if (returnTo?.isConnected) returnTo.focus();
    };
  }, [containerRef, active, initialFocusRef]);
}
