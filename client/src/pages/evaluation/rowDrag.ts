// Reordering preference and red-line rows by dragging their grip. The list changes once, at the
// drop; while the pointer moves only the drag state changes, and the rows follow by transforms.
// Every measure of a drag is in the main area's CSS pixels, whatever its zoom: the floating copy
// and the rows' shifts are drawn inside it.
import { zoomSpace } from "../../frame/zoomSpace";

export type DragKind = "pref" | "redline";

export interface DragState {
  kind: DragKind;
  fromIdx: number;
  toIdx: number;
  /** Row pitch: height plus the gap to the next row. */
  rowHeight: number;
  rowWidth: number;
  ghostLeft: number;
  ghostTop: number;
  pointerOffsetX: number;
  pointerOffsetY: number;
  ghostContent: { text: string; weight?: number };
}

export const rowClass: Record<DragKind, string> = { pref: "pref-row", redline: "redline-row" };
/** Used when only one row is on the page, so no pitch can be measured. */
const fallbackGap = 6;

/** The list with the entry at `from` moved to `to`. */
export function moveEntry<T>(list: readonly T[], from: number, to: number): T[] {
  const next = [...list];
  const [entry] = next.splice(from, 1);
  next.splice(to, 0, entry as T);
  return next;
}

/** How far row i moves aside while the dragged row hovers over `toIdx`. */
export function rowDragShift(i: number, drag: Pick<DragState, "fromIdx" | "toIdx" | "rowHeight">): number {
  const { fromIdx, toIdx, rowHeight } = drag;
  if (fromIdx < toIdx && i > fromIdx && i <= toIdx) return -rowHeight;
  if (fromIdx > toIdx && i >= toIdx && i < fromIdx) return rowHeight;
  return 0;
}

/** The slot under the pointer, from where the dragged row's own slot stands now. */
export function dropIndex(pointerY: number, sourceTop: number, fromIdx: number, pitch: number, count: number): number {
  const base = sourceTop - fromIdx * pitch;
  const slot = Math.floor((pointerY - base) / pitch);
  return Math.min(Math.max(slot, 0), count - 1);
}

function rowsOf(kind: DragKind, doc: Document): HTMLElement[] {
  return [...doc.querySelectorAll<HTMLElement>(`.${rowClass[kind]}`)];
}

export interface RowDragOptions<T> {
  kind: DragKind;
  index: number;
  /** The list as it stands at the press; the drop reorders this one. */
  list: readonly T[];
  /** The row's content as the floating copy shows it. */
  content: { text?: string; weight?: number };
  readOnly: boolean;
  /** Every change of the drag state; null when the drag ends. */
  onDragChange: (drag: DragState | null) => void;
  /** A drop on another slot, with the reordered list. */
  onDrop: (reordered: T[]) => void;
}

type PressEvent = Pick<PointerEvent, "button" | "clientX" | "clientY" | "preventDefault"> & { currentTarget: EventTarget | null };

/** Starts a drag from a press on a row's grip handle. */
export function startRowDrag<T>(event: PressEvent, options: RowDragOptions<T>): void {
  const { kind, index, list, readOnly, onDragChange, onDrop } = options;
  if (readOnly || event.button !== 0) return;
  event.preventDefault();
  const handle = event.currentTarget as HTMLElement | null;
  const row = handle?.closest<HTMLElement>(`.${rowClass[kind]}`);
  if (!row) return;
  const doc = row.ownerDocument;

  const space = zoomSpace(doc.querySelector<HTMLElement>(".main"));
  const box = space.boxOf(row);
  const rows = rowsOf(kind, doc);
  const pitch = rows.length >= 2 ? space.boxOf(rows[1]!).top - space.boxOf(rows[0]!).top : box.height + fallbackGap;
  let drag: DragState = {
    kind,
    fromIdx: index,
    toIdx: index,
    rowHeight: pitch,
    rowWidth: box.width,
    ghostLeft: box.left,
    ghostTop: box.top,
    pointerOffsetX: space.fromClient(event.clientX) - box.left,
    pointerOffsetY: space.fromClient(event.clientY) - box.top,
    ghostContent:
      kind === "pref"
        ? { text: options.content.text ?? "", weight: options.content.weight ?? 5 }
        : { text: options.content.text ?? "" },
  };
  onDragChange(drag);

  const onMove = (move: PointerEvent) => {
    let toIdx = drag.toIdx;
    const x = space.fromClient(move.clientX);
    const y = space.fromClient(move.clientY);
    const current = rowsOf(kind, doc);
    const source = current[drag.fromIdx];
    if (source) {
      toIdx = dropIndex(y, space.boxOf(source).top, drag.fromIdx, pitch, current.length);
    }
    drag = { ...drag, ghostLeft: x - drag.pointerOffsetX, ghostTop: y - drag.pointerOffsetY, toIdx };
    onDragChange(drag);
  };
  const end = () => {
    doc.removeEventListener("pointermove", onMove);
    doc.removeEventListener("pointerup", onUp);
    doc.removeEventListener("pointercancel", end);
    doc.removeEventListener("keydown", onKey);
    onDragChange(null);
  };
  const onUp = () => {
    end();
    if (drag.toIdx !== drag.fromIdx) onDrop(moveEntry(list, drag.fromIdx, drag.toIdx));
  };
  const onKey = (key: KeyboardEvent) => {
    if (key.key === "Escape") end();
  };
  doc.addEventListener("pointermove", onMove);
  doc.addEventListener("pointerup", onUp);
  doc.addEventListener("pointercancel", end);
  doc.addEventListener("keydown", onKey);
}
