import { useCallback, useEffect, useRef, type RefObject } from "react";
import { tabStops } from "./useFocusTrap";

export interface FocusHandOver {
  /** Called when the action starts, from the control that it will take away. */
  start: () => void;
  /** Forgets an action that started but will not end here. */
  cancel: () => void;
}

/**
 * The control that takes the focus: a ref, or a lookup for one that belongs to another view (the
 * page behind a card), asked each time the view has rendered.
 */
export type FocusSuccessor = RefObject<HTMLElement | null> | (() => HTMLElement | null);

export interface FocusHandOverOptions {
  /**
   * The action has already started when the view first renders: the view itself is what took the
   * control away (a page opened from a control of the page it replaced).
   */
  startedOnMount?: boolean;
}

/**
 * Passes the keyboard focus on to a successor when an action takes away the control that held
 * it (a button that the action removes, or replaces with another). The browser would put the
 * focus on the document's body, and the next Tab would start again at the top of the page. Once
 * an action has started, the first render that shows the successor ends it: if the focus is lost
 * by then, the successor takes it; if it is anywhere else (the pointer put it there, or the action
 * left its control in place), it stays. Ended, it acts no more: a later render leaves the focus
 * wherever the user has put it since, the body included.
 */
export function useFocusHandOver(successor: FocusSuccessor, { startedOnMount = false }: FocusHandOverOptions = {}): FocusHandOver {
  const started = useRef(startedOnMount);

  // After every render: the successor may show only once the action's outcome is drawn.
  useEffect(() => {
    if (!started.current) return;
    const element = typeof successor === "function" ? successor() : successor.current;
    if (!element?.isConnected) return;
    started.current = false;
    const focused = element.ownerDocument.activeElement;
    if (focused === null || focused === element.ownerDocument.body) element.focus();
  });

  const start = useCallback(() => {
    started.current = true;
  }, []);
  const cancel = useCallback(() => {
    started.current = false;
  }, []);
  return { start, cancel };
}

/** The first control inside the container, in document order, that shows and takes the focus. */
export function firstControlIn(container: Element | null): HTMLElement | null {
  return container ? (tabStops(container)[0] ?? null) : null;
}
