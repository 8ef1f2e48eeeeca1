// The Tab order of a page whose open drawer shows one row of a list. The drawer is drawn after
// the whole list, over its right edge, so the document would put its controls behind the last
// row; the keyboard takes them where they belong: right after the row the drawer shows, as if
// the drawer were unfolded under it. Plain data: the stops are any values, in document order.

export interface DrawerTabMove<T> {
  /** The page's Tab stops in document order, the drawer's among them where the document has them. */
  stops: readonly T[];
  inDrawer: (stop: T) => boolean;
  /** The row the drawer shows, when it is one of the stops. */
  row: T | null;
  /** What holds the focus, which must be one of the stops. */
  from: T;
  backwards: boolean;
}

/** The stops with the drawer's moved to stand right after its row; as they are without that row. */
export function tabOrderWithDrawer<T>(stops: readonly T[], inDrawer: (stop: T) => boolean, row: T | null): T[] {
  const drawer = stops.filter(inDrawer);
  const rest = stops.filter((stop) => !inDrawer(stop));
  const at = row === null ? -1 : rest.indexOf(row);
  if (at < 0 || drawer.length === 0) return [...stops];
  return [...rest.slice(0, at + 1), ...drawer, ...rest.slice(at + 1)];
}

/**
 * Where Tab (Shift+Tab when `backwards`) from `from` leads, when that is not where the browser's
 * own move in document order leads; null where the browser's move is the right one, also at the
 * ends of the order, which the browser leaves for its own window.
 */
export function divertedTabStop<T>({ stops, inDrawer, row, from, backwards }: DrawerTabMove<T>): T | null {
  const step = backwards ? -1 : 1;
  const order = tabOrderWithDrawer(stops, inDrawer, row);
  const at = order.indexOf(from);
  if (at < 0) return null;
  const wanted = order[at + step];
  const browsers = stops[stops.indexOf(from) + step];
  return wanted !== undefined && wanted !== browsers ? wanted : null;
}
