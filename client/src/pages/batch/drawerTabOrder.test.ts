import { describe, expect, it } from "vitest";
import { divertedTabStop, tabOrderWithDrawer } from "./drawerTabOrder";

// A page as the document orders it: the shown tab, a section header, three rows, then the drawer
// (its close button, star and last button), then the bottom bar. The drawer's panel is a stop
// only while it holds the focus, at the head of the drawer.
const page = ["tab", "header", "r1", "r2", "r3", "close", "star", "last", "export"];
const withPanel = ["tab", "header", "r1", "r2", "r3", "panel", "close", "star", "last", "export"];
const inDrawer = (stop: string) => ["panel", "close", "star", "last"].includes(stop);

describe("tabOrderWithDrawer", () => {
  it("puts the drawer's stops right after its row", () => {
    expect(tabOrderWithDrawer(page, inDrawer, "r1")).toEqual(["tab", "header", "r1", "close", "star", "last", "r2", "r3", "export"]);
  });

  it.each([
    ["no row", null],
    ["a row that is not among the stops (its section is collapsed)", "r9"],
  ])("keeps the document's order for %s", (_, row) => {
    expect(tabOrderWithDrawer(page, inDrawer, row)).toEqual(page);
  });
});

describe("divertedTabStop", () => {
  it.each([
    // The drawer of the first row.
    ["Tab from the row enters its drawer", "r1", "r1", false, "close"],
    ["Tab from the drawer's last control goes on to the next row", "r1", "last", false, "r2"],
    ["Shift+Tab from the drawer's first control goes back to its row", "r1", "close", true, "r1"],
    ["Shift+Tab from the next row goes back into the drawer, to its last control", "r1", "r2", true, "last"],
    ["Tab from the last row passes the drawer by", "r1", "r3", false, "export"],
    ["Shift+Tab from the bottom bar passes the drawer by", "r1", "export", true, "r3"],
    ["Tab inside the drawer is the browser's", "r1", "close", false, null],
    ["Shift+Tab inside the drawer is the browser's", "r1", "star", true, null],
    ["Tab between two other rows is the browser's", "r1", "r2", false, null],
    // The drawer of the last row stands where the document has it.
    ["Tab from the last row, whose drawer it is, is the browser's", "r3", "r3", false, null],
    ["Tab from the last row's drawer to the bottom bar is the browser's", "r3", "last", false, null],
    ["Shift+Tab from the last row's drawer to its row is the browser's", "r3", "close", true, null],
    // Without its row (not found among the stops) the drawer keeps its place.
    ["without the row, Tab from the last row is the browser's", null, "r3", false, null],
    ["at the end of the page the browser moves on", "r1", "export", false, null],
    ["at the start of the page the browser moves on", "r1", "tab", true, null],
  ] as const)("%s", (_, row, from, backwards, expected) => {
    expect(divertedTabStop({ stops: page, inDrawer, row, from, backwards })).toBe(expected);
  });

  it.each([
    ["Shift+Tab goes back to its row", true, "r1"],
    ["Tab is the browser's, to the drawer's first control", false, null],
  ] as const)("from the drawer's focused panel, %s", (_, backwards, expected) => {
    expect(divertedTabStop({ stops: withPanel, inDrawer, row: "r1", from: "panel", backwards })).toBe(expected);
  });

  it("leaves a drawer without controls to the browser", () => {
    const noDrawer = page.filter((stop) => !inDrawer(stop));
    expect(divertedTabStop({ stops: noDrawer, inDrawer, row: "r1", from: "r1", backwards: false })).toBeNull();
  });

  it("leaves a focus that is on none of the stops to the browser", () => {
    expect(divertedTabStop({ stops: page, inDrawer, row: "r1", from: "body", backwards: false })).toBeNull();
  });
});
