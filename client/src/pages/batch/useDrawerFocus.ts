// The keyboard's way into and out of a side drawer that shows one row of a list. The drawer is a
// panel beside the list, not a dialog: nothing holds the focus in it, and the list stays usable.
// But the document draws it after the whole list, so without help the keyboard would reach its
// controls only behind the last row, and lose the focus to the page's body when it closes.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import { isTabKey } from "../../frame/tabKey";
import { tabStops } from "../../frame/useFocusTrap";
import { divertedTabStop } from "./drawerTabOrder";

export interface DrawerFocusOptions {
  /** The drawer's panel; it takes the focus itself (it needs tabIndex -1). */
  drawerRef: RefObject<HTMLElement | null>;
  open: boolean;
  /**
   * The row the drawer was opened from, looked up afresh at each use: the list draws its rows anew
   * when it re-reads the store, so an element kept from an earlier render may be gone.
   */
  findRow: () => HTMLElement | null;
}

export interface DrawerFocus {
  /** The drawer was opened, or shown another row, from the keyboard: it takes the focus. */
  take: () => void;
  /** Called as the drawer closes, before its content goes: a focus inside it goes back to the row. */
  giveBack: () => void;
}

/**
 * The page's Tab stops, with the element that holds the focus at its place when Tab does not stop
 * there (the drawer's own panel): Tab moves on from wherever the focus is.
 */
function stopsAround(focused: HTMLElement): HTMLElement[] {
  const stops = tabStops(focused.ownerDocument.body);
  if (stops.includes(focused)) return stops;
  const next = stops.findIndex((stop) => (focused.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
  return next < 0 ? [...stops, focused] : [...stops.slice(0, next), focused, ...stops.slice(next)];
}

/**
 * A drawer opened from the keyboard takes the focus, and in the Tab order its controls stand
 * right after the row it shows, however it was opened: Tab from the row enters the drawer, Tab
 * from its last control goes on to the next row, Shift+Tab from its first control goes back to
 * the row, and the other rows pass it by. When it closes with the focus inside it, the focus goes
 * back to the row. A close that the pointer made elsewhere leaves the focus where the pointer put
 * it.
 */
export function useDrawerFocus({ drawerRef, open, findRow }: DrawerFocusOptions): DrawerFocus {
  const pending = useRef<"take" | "give back" | null>(null);

  // After every render: the drawer's content, or the row again, shows only once drawn.
  useEffect(() => {
    const what = pending.current;
    if (what === "take" && open) {
      pending.current = null;
      // The panel is still sliding in from beyond the area's edge: scrolling it into view would
      // move the area's content sideways.
      drawerRef.current?.focus({ preventScroll: true });
    } else if (what === "give back" && !open) {
      pending.current = null;
      findRow()?.focus();
    }
  });

  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !isTabKey(event) || event.altKey || event.ctrlKey || event.metaKey) return;
      const drawer = drawerRef.current;
      const from = document.activeElement;
      if (!drawer || !(from instanceof HTMLElement) || from === document.body) return;
      const target = divertedTabStop({
        stops: stopsAround(from),
        inDrawer: (stop) => drawer.contains(stop),
        row: findRow(),
        from,
        backwards: event.shiftKey,
      });
      if (!target) return;
      event.preventDefault();
      target.focus();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [open, drawerRef, findRow]);

  const take = useCallback(() => {
    pending.current = "take";
  }, []);
  const giveBack = useCallback(() => {
    const drawer = drawerRef.current;
    if (drawer?.contains(document.activeElement)) pending.current = "give back";
  }, [drawerRef]);
  return { take, giveBack };
}
