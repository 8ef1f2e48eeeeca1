import { beforeEach, describe, expect, it } from "vitest";
import { makeT } from "../i18n";
import type { Eval } from "../store/records";
import { installFakeWindow, type FakeWindow } from "../test/fakeWindow";
import { chipFace, chipTooltip, closeChip, loadClosedChips, sidebarClosedKey, visibleChips } from "./chips";

let fake: FakeWindow;
const t = makeT("zh-CN");

beforeEach(() => {
  fake = installFakeWindow();
});

function ev(id: string, fields: Partial<Eval> = {}): Eval {
  return { id, name: "", chipLabel: "", status: "active", deleted: false, ...fields } as Eval;
}

describe("the closed-chip set", () => {
  it.each([
    ["absent", null, []],
    ["not JSON", "[E00001", []],
    ["not a list", '{"E00001":true}', []],
    ["a list", '["E00002","E00001"]', ["E00002", "E00001"]],
  ])("reads %s storage", (_case, stored, expected) => {
    if (stored !== null) fake.storage.setItem(sidebarClosedKey, stored);
    expect([...loadClosedChips()]).toEqual(expected);
  });

  it("adds in closing order over unreadable storage, without a store event", () => {
    fake.storage.setItem(sidebarClosedKey, "oops");
    closeChip("E00003");
    expect([...closeChip("E00001")]).toEqual(["E00003", "E00001"]);
    expect(closeChip("E00003").size).toBe(2);
    expect(fake.storage.getItem(sidebarClosedKey)).toBe('["E00003","E00001"]');
    expect(fake.events).toEqual([]);
  });
});

describe("visibleChips", () => {
  it("keeps the stored order without the closed ones, deleted and archived included", () => {
    const list = [ev("E00001"), ev("E00002", { deleted: true }), ev("E00003", { status: "archived" })];
    closeChip("E00001");
    expect(visibleChips(list).map((e) => e.id)).toEqual(["E00002", "E00003"]);
    expect(visibleChips(list, new Set()).map((e) => e.id)).toEqual(["E00001", "E00002", "E00003"]);
  });

  it("gives the empty list for anything but a list", () => {
    expect(visibleChips(null)).toEqual([]);
    expect(visibleChips({ id: "E00001" })).toEqual([]);
  });
});

describe("chip face and tooltip", () => {
  it.each([
    [ev("E00001", { name: "后端", chipLabel: "后" }), "后", "后端"],
    [ev("E00002", { chipLabel: "J" }), "J", "J"],
    [ev("E00003"), "新", "E00003"],
    [ev("E00004", { name: "设计", deleted: true, status: "archived" }), "新", "设计  · 已删除"],
    [ev("E00005", { name: "运营", status: "archived" }), "新", "运营  · 已归档"],
  ])("of %o", (record, face, tooltip) => {
    expect(chipFace(record, t)).toBe(face);
    expect(chipTooltip(record, t)).toBe(tooltip);
  });
});
