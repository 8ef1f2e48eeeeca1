import { useCallback, useEffect, useRef, type RefObject } from "react";

export interface FocusHandOver {
  /** Called when the action starts, from the control that it will take away. */
  start: () => void;
  /** Forgets an action that started but will not end here. */
  cancel: () => void;
}

/**
 * Passes the keyboard focus on to a successor when an action takes away the control that held
 * it (a button that the action removes, or replaces with another). The browser would put the
 * focus on the document's body, and the next Tab would start again at the top of the page. Once
 * an action has started, the first render that shows the successor ends it: if the focus is lost
 * by then, the successor takes it; if it is anywhere else (the pointer put it there, or the action
 * left its control in place), it stays.
 */
export function useFocusHandOver(successorRef: RefObject<HTMLElement | null>): FocusHandOver {
  const started = useRef(false);

  // After every render: the successor may show only once the action's outcome is drawn.
  useEffect(() => {
    const successor = successorRef.current;
    if (!started.current || !successor?.isConnected) return;
    started.current = false;
    const focused = successor.ownerDocument.activeElement;
    if (focused === null || focused === successor.ownerDocument.body) successor.focus();
  });

  const start = useCallback(() => {
    started.current = true;
  }, []);
  const cancel = useCallback(() => {
    started.current = false;
  }, []);
  return { start, cancel };
}
