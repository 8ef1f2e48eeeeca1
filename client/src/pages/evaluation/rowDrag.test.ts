// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { rowDragShift, startRowDrag, type DragState } from "./rowDrag";

// jsdom lays nothing out: rows are 40 px high with an 8 px gap, from y = 100, 300 px wide.
const rowTop = (index: number) => 100 + index * 48;

function makeRows(count: number, className = "pref-row"): HTMLElement[] {
  const list = document.createElement("div");
  const rows = Array.from({ length: count }, (_, i) => {
    const row = document.createElement("div");
    row.className = className;
    row.innerHTML = '<span class="drag-handle"></span>';
    vi.spyOn(row, "getBoundingClientRect").mockReturnValue({ left: 20, top: rowTop(i), width: 300, height: 40 } as DOMRect);
    list.append(row);
    return row;
  });
  document.body.append(list);
  return rows;
}

function press(row: HTMLElement, y: number, button = 0) {
  const handle = row.querySelector(".drag-handle")!;
  return { button, clientX: 30, clientY: y, preventDefault: vi.fn(), currentTarget: handle };
}

const move = (y: number) => document.dispatchEvent(new MouseEvent("pointermove", { clientX: 35, clientY: y }));
const release = () => document.dispatchEvent(new Event("pointerup"));

let states: (DragState | null)[];
let drops: string[][];
const list = ["a", "b", "c"];

function drag(row: HTMLElement, index: number, y: number, extra: { readOnly?: boolean; button?: number } = {}) {
  const event = press(row, y, extra.button);
  startRowDrag(event, {
    kind: "pref",
    index,
    list,
    content: { text: list[index] },
    readOnly: extra.readOnly ?? false,
    onDragChange: (state) => states.push(state),
    onDrop: (next) => drops.push(next),
  });
  return event;
}

beforeEach(() => {
  states = [];
  drops = [];
});

afterEach(() => {
  document.body.innerHTML = "";
  release();
});

describe("dragging a row", () => {
  it("measures the pitch between rows and places the floating copy on the row", () => {
    const rows = makeRows(3);
    const event = drag(rows[0]!, 0, 110);
    expect(event.preventDefault).toHaveBeenCalled();
    expect(states[0]).toEqual({
      kind: "pref",
      fromIdx: 0,
      toIdx: 0,
      rowHeight: 48,
      rowWidth: 300,
      ghostLeft: 20,
      ghostTop: 100,
      pointerOffsetX: 10,
      pointerOffsetY: 10,
      ghostContent: { text: "a", weight: 5 },
    });
  });

  it("drops the first of three rows at index 2 with the pointer in or below the third slot", () => {
    const rows = makeRows(3);
    drag(rows[0]!, 0, 110);
    move(rowTop(2) + 5);
    expect(states.at(-1)).toMatchObject({ toIdx: 2, ghostTop: rowTop(2) - 5, ghostLeft: 25 });
    move(900);
    expect(states.at(-1)?.toIdx).toBe(2);
    release();
    expect(states.at(-1)).toBeNull();
    expect(drops).toEqual([["b", "c", "a"]]);
  });

  it("stores nothing when released on its own slot, or after Escape or a cancel", () => {
    const rows = makeRows(3);
    drag(rows[1]!, 1, rowTop(1) + 4);
    move(rowTop(1) + 30);
    release();
    drag(rows[1]!, 1, rowTop(1) + 4);
    move(rowTop(0));
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(states.at(-1)).toBeNull();
    release();
    drag(rows[2]!, 2, rowTop(2));
    move(0);
    document.dispatchEvent(new Event("pointercancel"));
    release();
    expect(drops).toEqual([]);
  });

  it("ignores a press while read-only, with another button, or off a row", () => {
    const rows = makeRows(2);
    drag(rows[0]!, 0, 110, { readOnly: true });
    drag(rows[0]!, 0, 110, { button: 2 });
    const stray = document.createElement("span");
    startRowDrag({ button: 0, clientX: 0, clientY: 0, preventDefault: vi.fn(), currentTarget: stray }, {
      kind: "redline",
      index: 0,
      list,
      content: {},
      readOnly: false,
      onDragChange: (state) => states.push(state),
      onDrop: (next) => drops.push(next),
    });
    expect(states).toEqual([]);
  });

  it("uses the row's height plus 6 as the pitch of a single row", () => {
    const [row] = makeRows(1, "redline-row");
    startRowDrag(press(row!, 110), {
      kind: "redline",
      index: 0,
      list: ["x"],
      content: { text: undefined },
      readOnly: false,
      onDragChange: (state) => states.push(state),
      onDrop: () => {},
    });
    expect(states[0]).toMatchObject({ rowHeight: 46, ghostContent: { text: "" } });
  });
});

describe("dragging a row in the zoomed main area", () => {
  const zoom = 1.15;
  // The main area's layout width, in its own pixels.
  const areaWidth = 800;

  /**
   * Rows inside a main area zoomed by 1.15, whose engine reports boxes in window pixels
   * ("window", as Chromium does) or in the element's own pixels ("own", as WebKit does). The
   * rows are those of `makeRows` in the area's own pixels; pointers always come in window pixels.
   */
  function zoomedRows(units: "window" | "own"): HTMLElement[] {
    const scale = units === "window" ? zoom : 1;
    const main = document.createElement("div");
    main.className = "main";
    main.style.zoom = String(zoom);
    Object.defineProperty(main, "offsetWidth", { value: areaWidth });
    vi.spyOn(main, "getBoundingClientRect").mockReturnValue({ left: 0, top: 0, width: areaWidth * scale, height: 600 * scale } as DOMRect);
    document.body.append(main);
    const rows = makeRows(3);
    for (const row of rows) {
      const own = row.getBoundingClientRect();
      vi.spyOn(row, "getBoundingClientRect").mockReturnValue({
        left: own.left * scale,
        top: own.top * scale,
        width: own.width * scale,
        height: own.height * scale,
      } as DOMRect);
      main.append(row.parentElement!);
    }
    return rows;
  }

  it.each(["window", "own"] as const)("measures in the area's own pixels when boxes come in %s pixels", (units) => {
    const rows = zoomedRows(units);
    // The pointer 10 px (of the area) right of the row's left edge and 10 px below its top.
    startRowDrag(
      { button: 0, clientX: 30 * zoom, clientY: 110 * zoom, preventDefault: vi.fn(), currentTarget: rows[0]!.querySelector(".drag-handle") },
      { kind: "pref", index: 0, list, content: { text: "a" }, readOnly: false, onDragChange: (state) => states.push(state), onDrop: (next) => drops.push(next) },
    );
    expect(states[0]).toMatchObject({ rowHeight: 48, rowWidth: 300, ghostLeft: 20, ghostTop: 100 });
    expect(states[0]!.pointerOffsetX).toBeCloseTo(10);
    expect(states[0]!.pointerOffsetY).toBeCloseTo(10);

    // Onto the middle of the third row: the copy keeps the pointer where it was pressed.
    document.dispatchEvent(new MouseEvent("pointermove", { clientX: 35 * zoom, clientY: (rowTop(2) + 20) * zoom }));
    const moved = states.at(-1)!;
    expect(moved.toIdx).toBe(2);
    expect(moved.ghostLeft).toBeCloseTo(25);
    expect(moved.ghostTop).toBeCloseTo(rowTop(2) + 10);
    release();
    expect(drops.at(-1)).toEqual(["b", "c", "a"]);
  });

  // Off the last slot no clamping covers a pointer read in window pixels: 1.15 times its place in
  // the area lies a slot further down.
  it.each([
    ["window", 0, rowTop(1) + 37, 1, ["b", "a", "c"]],
    ["own", 0, rowTop(1) + 37, 1, ["b", "a", "c"]],
    ["window", 2, rowTop(0) + 36, 0, ["c", "a", "b"]],
    ["own", 2, rowTop(0) + 36, 0, ["c", "a", "b"]],
  ] as const)("with boxes in %s pixels, drops row %d at the area's y %d on slot %d", (units, from, y, slot, reordered) => {
    const rows = zoomedRows(units);
    startRowDrag(
      { button: 0, clientX: 30 * zoom, clientY: (rowTop(from) + 10) * zoom, preventDefault: vi.fn(), currentTarget: rows[from]!.querySelector(".drag-handle") },
      { kind: "pref", index: from, list, content: { text: list[from] }, readOnly: false, onDragChange: (state) => states.push(state), onDrop: (next) => drops.push(next) },
    );
    document.dispatchEvent(new MouseEvent("pointermove", { clientX: 35 * zoom, clientY: y * zoom }));
    expect(states.at(-1)?.toIdx).toBe(slot);
    release();
    expect(drops).toEqual([reordered]);
  });
});

describe("rowDragShift", () => {
  it.each([
    // fromIdx, toIdx, shifts of rows 0..3
    [0, 2, [0, -48, -48, 0]],
    [3, 1, [0, 48, 48, 0]],
    [1, 1, [0, 0, 0, 0]],
  ])("from %d to %d", (fromIdx, toIdx, shifts) => {
    expect([0, 1, 2, 3].map((i) => rowDragShift(i, { fromIdx, toIdx, rowHeight: 48 }))).toEqual(shifts);
  });
});
