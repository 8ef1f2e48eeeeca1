import { beforeEach, describe, expect, it } from "vitest";
import { installFakeWindow, type FakeWindow } from "../test/fakeWindow";
import {
  batchesOfEval,
  chipPalette,
  createEval,
  duplicateEval,
  getBatch,
  getEval,
  hardDeleteEval,
  initStore,
  loadBatches,
  loadEvals,
  loadFavorites,
  loadLaunchDraft,
  loadPrefs,
  loadProfile,
  nextBatchId,
  nextEvalId,
  readJson,
  removeLaunchDraft,
  saveBatches,
  saveFavorites,
  saveLaunchDraft,
  storageKeys,
  storeUpdateEvent,
  updateEval,
} from "./store";
import type { Batch, Favorite } from "./records";

let fake: FakeWindow;

beforeEach(() => {
  fake = installFakeWindow();
  initStore();
  fake.events.length = 0;
});

function batch(id: string, evalId: string, deleted = false): Batch {
  return { id, evalId, deleted } as Batch;
}

describe("start-up", () => {
  it("writes an empty list under each list key of an empty storage, one event each", () => {
    fake = installFakeWindow();
    initStore();
    expect(fake.storage.getItem(storageKeys.evals)).toBe("[]");
    expect(fake.storage.getItem(storageKeys.batches)).toBe("[]");
    expect(fake.storage.getItem(storageKeys.favorites)).toBe("[]");
    expect(fake.events).toEqual([storeUpdateEvent, storeUpdateEvent, storeUpdateEvent]);
  });

  it.each([
    ["null", "[]"],
    ["0", "[]"],
    ["false", "[]"],
    ['""', "[]"],
    ["not json {", "[]"],
    ['{"a":1}', '{"a":1}'],
    ["5", "5"],
    ['[{"id":"E00009"}]', '[{"id":"E00009"}]'],
  ])("a stored evaluation list %s reads back as %s", (stored, after) => {
    fake.storage.setItem(storageKeys.evals, stored);
    initStore();
    expect(fake.storage.getItem(storageKeys.evals)).toBe(after);
  });

  it("reads a list key of the wrong shape as an empty list without breaking", () => {
    fake.storage.setItem(storageKeys.evals, '{"a":1}');
    fake.storage.setItem(storageKeys.favorites, "7");
    initStore();
    expect(loadEvals()).toEqual([]);
    expect(getEval("E00001")).toBeNull();
    expect(loadFavorites()).toEqual([]);
  });

  it("reads unreadable records as their defaults", () => {
    fake.storage.setItem(storageKeys.prefs, "{broken");
    fake.storage.setItem(storageKeys.profile, "[1,2]");
    fake.storage.setItem("brivel_launch_draft_E00001", "3");
    expect(readJson(storageKeys.prefs)).toBeNull();
    expect(loadPrefs()).toEqual({ fontSize: 0 });
    expect(loadProfile()).toEqual({});
    expect(loadLaunchDraft("E00001")).toBeNull();
  });

  it("hands out records exactly as stored, and passes over list entries that are no records", () => {
    const odd = { id: "E00002", name: { zh: "Java" }, prefs: "Go" };
    fake.storage.setItem(storageKeys.evals, JSON.stringify([{ id: "E00001" }, "E00003", null, odd]));
    fake.storage.setItem(storageKeys.prefs, JSON.stringify({ fontSize: "2", locale: 5 }));
    initStore();
    expect(loadEvals()).toEqual([{ id: "E00001" }, odd]);
    expect(loadPrefs()).toEqual({ fontSize: "2", locale: 5 });
  });
});

describe("ids", () => {
  it("numbers evaluations and batches from 1, zero-padded to five digits", () => {
    expect(nextEvalId()).toBe("E00001");
    expect(nextBatchId()).toBe("B00001");
    fake.storage.setItem(storageKeys.evalSeq, "99999");
    expect(nextEvalId()).toBe("E100000");
    expect(fake.events).toEqual([]);
  });

  it("never reuses an id after hard deletes", () => {
    const first = createEval();
    const second = createEval();
    hardDeleteEval(first.id);
    hardDeleteEval(second.id);
    expect(createEval().id).toBe("E00003");
  });

  it("restarts an unreadable sequence without clashing with existing records", () => {
    createEval();
    createEval();
    fake.storage.setItem(storageKeys.evalSeq, "garbage");
    expect(nextEvalId()).toBe("E00003");
  });
});

describe("evaluations", () => {
  it("creates a record with the palette colour of its position, deleted ones included", () => {
    const created = Array.from({ length: 8 }, () => createEval());
    updateEval(created[0]!.id, { deleted: true });
    created.push(createEval());
    expect(created.map((e) => e.chipBg)).toEqual([...chipPalette.map((c) => c.bg), chipPalette[0]!.bg]);
    expect(created[8]).toMatchObject({ chipLabel: "新", chipColor: "#ffffff", status: "active", deleted: false });
    expect(JSON.parse(fake.storage.getItem(storageKeys.evals)!)).toHaveLength(9);
  });

  it("shares cached records: a change is seen at once but stored only by a save", () => {
    const record = createEval();
    fake.events.length = 0;
    getEval(record.id)!.name = "Java";
    expect(loadEvals()[0]!.name).toBe("Java");
    expect(fake.storage.getItem(storageKeys.evals)).not.toContain("Java");
    expect(fake.events).toEqual([]);
    updateEval(record.id, { note: "n" });
    expect(fake.storage.getItem(storageKeys.evals)).toContain("Java");
    expect(fake.events).toEqual([storeUpdateEvent]);
    expect(updateEval("E99999", { note: "x" })).toBeNull();
    expect(fake.events).toEqual([storeUpdateEvent]);
  });

  it("fires the event after the write, so a listener reads the new data", () => {
    let seen: unknown = null;
    fake.window.addEventListener(storeUpdateEvent, () => {
      seen = readJson(storageKeys.evals);
    });
    createEval();
    expect(seen).toHaveLength(1);
  });

  it.each([
    [["Java"], "Java", "Java_复制1"],
    [["Java", "Java_复制1"], "Java", "Java_复制2"],
    [["Java_复制12"], "Java_复制12", "Java_复制1"],
    [["Java_复制12", "Java_复制1"], "Java_复制12", "Java_复制2"],
    [[""], "", "_复制1"],
  ])("duplicating among %j the evaluation %j gives %j", (names, source, expected) => {
    for (const name of names) createEval().name = name;
    const sourceId = loadEvals().find((e) => e.name === source)!.id;
    expect(duplicateEval(sourceId)?.name).toBe(expected);
  });

  it("gives a duplicate the first colour no evaluation uses, and copies its lists", () => {
    const a = createEval();
    const b = createEval();
    a.prefs = [{ text: "Go", weight: 5 }];
    updateEval(b.id, { deleted: true, chipBg: chipPalette[2]!.bg });
    const copy = duplicateEval(a.id)!;
    expect(copy.chipBg).toBe(chipPalette[1]!.bg);
    expect(copy).toMatchObject({ id: "E00003", status: "active", deleted: false, deletedAt: null });
    expect(copy.prefs).toEqual(a.prefs);
    expect(copy.prefs).not.toBe(a.prefs);
    expect(duplicateEval("E99999")).toBeNull();
    expect(nextEvalId()).toBe("E00004");
  });

  it("falls back to the position colour when all eight are in use", () => {
    for (let i = 0; i < 8; i++) createEval();
    for (let i = 0; i < 4; i++) duplicateEval("E00001");
    expect(loadEvals().slice(8).map((e) => e.chipBg)).toEqual(chipPalette.slice(0, 4).map((c) => c.bg));
  });
});

describe("batches", () => {
  it("leaves soft-deleted batches out of an evaluation's list, which getBatch still finds", () => {
    saveBatches([batch("B00003", "E00001"), batch("B00002", "E00002"), batch("B00001", "E00001", true)]);
    expect(batchesOfEval("E00001").map((b) => b.id)).toEqual(["B00003"]);
    expect(getBatch("B00001")?.deleted).toBe(true);
  });

  it("removes every batch of a hard-deleted evaluation with two writes; favourites stay", () => {
    const e = createEval();
    saveBatches([batch("B00002", e.id, true), batch("B00001", "E00042")]);
    saveFavorites([{ id: "fav_1", evalId: e.id } as Favorite]);
    fake.events.length = 0;
    hardDeleteEval(e.id);
    expect(fake.events).toEqual([storeUpdateEvent, storeUpdateEvent]);
    expect(loadBatches().map((b) => b.id)).toEqual(["B00001"]);
    expect(loadFavorites()[0]?.evalId).toBe(e.id);
  });

  it("keeps a cached change without a save only until the page reloads", () => {
    saveBatches([{ ...batch("B00001", "E00001"), status: "running" }]);
    getBatch("B00001")!.status = "paused";
    expect(loadBatches()[0]?.status).toBe("paused");
    initStore();
    expect(loadBatches()[0]?.status).toBe("running");
  });
});

describe("records read afresh", () => {
  it("gives every caller of loadFavorites its own copy", () => {
    saveFavorites([{ id: "fav_1", candidateName: "A" } as Favorite]);
    loadFavorites()[0]!.candidateName = "changed";
    expect(loadFavorites()[0]?.candidateName).toBe("A");
  });

  it("stores launch drafts without events and ignores empty ids", () => {
    saveLaunchDraft("E00001", { checkedByName: { "a.pdf": false }, search: "a" });
    saveLaunchDraft("", { checkedByName: {}, search: "" });
    removeLaunchDraft("E00002");
    expect(loadLaunchDraft("E00001")).toEqual({ checkedByName: { "a.pdf": false }, search: "a" });
    expect(loadLaunchDraft("")).toBeNull();
    removeLaunchDraft("E00001");
    expect(loadLaunchDraft("E00001")).toBeNull();
    expect(fake.events).toEqual([]);
    expect(fake.storage.length).toBe(3);
  });
});
