import { beforeEach, describe, expect, it } from "vitest";
import { installFakeWindow, type FakeWindow } from "../test/fakeWindow";
import {
  batchReservePrefix,
  batchesOfEval,
  chipPalette,
  createBatch,
  createEval,
  deletionReserveKey,
  deletionRoomUnits,
  deletionSlotUnits,
  duplicateEval,
  endBatch,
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
  restartBatch,
  saveBatches,
  saveFavorites,
  saveLaunchDraft,
  savePrefs,
  saveProfile,
  softDeleteBatch,
  softDeleteEval,
  storageKeys,
  storeUpdateEvent,
  updateEval,
} from "./store";
import type { Batch, Favorite } from "./records";
import { StorageFullError } from "./storageFull";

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

describe("a full storage", () => {
  // What the store holds before the storage fills: an evaluation, a batch launched for it (with
  // the room kept for its end) and a favourite, all with Chinese in them, as a user's data has.
  beforeEach(() => {
    createEval().name = "后端工程师";
    updateEval("E00001", { note: "春招" });
    createBatch((id) => ({ ...batch(id, "E00001"), status: "running", evalName: "后端工程师" }));
    saveFavorites([{ id: "fav_1", candidateName: "李娜", batchId: "B00001" } as Favorite]);
  });

  function expectNothingChanged(write: () => unknown): void {
    const stored = fake.storage.snapshot();
    const evals = JSON.stringify(loadEvals());
    const batches = JSON.stringify(loadBatches());
    fake.events.length = 0;
    expect(write).toThrow(StorageFullError);
    expect(fake.storage.snapshot()).toEqual(stored);
    expect(JSON.stringify(loadEvals())).toBe(evals);
    expect(JSON.stringify(loadBatches())).toBe(batches);
    expect(fake.events).toEqual([]);
  }

  it.each<[string, () => unknown]>([
    ["a new evaluation", () => createEval()],
    ["a copy", () => duplicateEval("E00001")],
    ["a change of a field", () => updateEval("E00001", { note: "春招第二批" })],
    ["a new batch", () => createBatch((id) => batch(id, "E00001"))],
    ["a cached record changed in place and saved", () => {
      Object.assign(getBatch("B00001")!, { deleted: true, deletedAt: "2026-12-15T01:00:00.000Z" });
      saveBatches(loadBatches());
    }],
    ["a favourite", () => saveFavorites([...loadFavorites(), { id: "fav_2", candidateName: "王芳" } as Favorite])],
    ["the profile", () => saveProfile({ name: "何川" })],
    ["the preferences", () => savePrefs({ fontSize: 2 })],
  ])("refuses %s and leaves the storage, the caches and the events as they were", (_, write) => {
    fake.storage.leaveRoom(0);
    expectNothingChanged(write);
  });

  it.each<[string, () => unknown]>([
    ["an evaluation", () => softDeleteEval("E00001")],
    ["a batch", () => softDeleteBatch("B00001")],
  ])("refuses the soft delete of %s once the room kept for deletions is gone, and changes nothing", (_, write) => {
    fake.storage.removeItem(deletionReserveKey);
    fake.storage.leaveRoom(0);
    expectNothingChanged(write);
  });

  it("sets a refused change back on the cached records themselves, which screens hold", () => {
    const record = getEval("E00001")!;
    const list = loadEvals();
    fake.storage.leaveRoom(0);
    expect(() => updateEval("E00001", { note: "春招第二批", name: "Go 工程师" })).toThrow(StorageFullError);
    expect(record).toMatchObject({ note: "春招", name: "后端工程师" });
    expect(loadEvals()).toBe(list);
    expect(loadEvals()[0]).toBe(record);
  });

  it("stores a new batch, its number and its room together, or none of them", () => {
    // Room for the number and the room, not for the list: the two written first are taken back.
    fake.storage.leaveRoom(2 * 1024 + 64);
    expectNothingChanged(() => createBatch((id) => ({ ...batch(id, "E00001"), evalName: "后端工程师" })));
    expect(nextBatchId()).toBe("B00002");
  });

  it("stores the end of a run in the room kept for it; a rerun, which keeps the earlier results, needs room of its own", () => {
    const results = Array.from({ length: 4 }, (_, i) => ({ name: `候选人${i}`, fileName: `候选人${i}.pdf`, summary: "经验扎实".repeat(80) }));
    updateBatch("B00001", { candidates: results as never });
    fake.storage.leaveRoom(0);
    endBatch("B00001", { status: "aborted", endStr: "09:30", abortReason: "本地存储空间已满，评分已停止" });
    expect(storedBatches()[0]).toMatchObject({ status: "aborted", endStr: "09:30" });
    expect(fake.storage.getItem(`${batchReservePrefix}B00001`)).toBeNull();
    expectNothingChanged(() => restartBatch("B00001", { status: "running", endStr: "", abortReason: null, candidates: [] }));

    fake.storage.quotaBytes = Number.POSITIVE_INFINITY;
    restartBatch("B00001", { status: "running", endStr: "", abortReason: null, candidates: [], progress: 0 });
    expect(storedBatches()[0]).toMatchObject({ status: "running", candidates: [], earlierCandidates: results });
    expect(fake.storage.getItem(`${batchReservePrefix}B00001`)).not.toBeNull();
    // The end puts back every earlier result that no new one replaced, after the new ones.
    const anew = { name: "候选人2", fileName: "候选人2.pdf", summary: "新" };
    endBatch("B00001", { status: "aborted", endStr: "09:40", candidates: [anew as never] });
    expect(storedBatches()[0]).not.toHaveProperty("earlierCandidates");
    expect(storedBatches()[0]).toMatchObject({ progress: 4, candidates: [anew, results[0], results[1], results[3]] });
  });

  it("skips a launch draft it cannot store, keeping the one stored before", () => {
    saveLaunchDraft("E00001", { checkedByName: { "a.pdf": true }, search: "" });
    fake.storage.leaveRoom(0);
    expect(saveLaunchDraft("E00001", { checkedByName: { "a.pdf": false, "b.pdf": true }, search: "李" })).toBe(false);
    expect(loadLaunchDraft("E00001")).toEqual({ checkedByName: { "a.pdf": true }, search: "" });
  });

  it("starts with a list it cannot write, which reads as empty", () => {
    fake.storage.removeItem(storageKeys.favorites);
    fake.storage.leaveRoom(0);
    initStore();
    expect(loadFavorites()).toEqual([]);
    expect(fake.storage.getItem(storageKeys.favorites)).toBeNull();
  });

  it.each<[Batch["status"], boolean]>([
    ["running", true],
    ["paused", true],
    ["done", false],
    ["aborted", false],
  ])("at start keeps the room of a %s batch: %s", (status, kept) => {
    updateBatch("B00001", { status });
    createBatch((id) => ({ ...batch(id, "E00001"), status: "running" }));
    saveBatches(loadBatches().filter((b) => b.id !== "B00002"));
    initStore();
    expect(fake.storage.getItem(`${batchReservePrefix}B00001`) !== null).toBe(kept);
    expect(fake.storage.getItem(`${batchReservePrefix}B00002`)).toBeNull();
  });
});

describe("the room kept for deletions", () => {
  /** A batch as a launch stores it: no deletion fields yet, Chinese in its texts unless Latin is asked for. */
  function launched(evalId: string, latin = false): Batch {
    const name = latin ? "Backend" : "后端工程师";
    return createBatch((id) => ({ id, evalId, evalName: name, status: "done", candidates: [{ name: latin ? "Li Na" : "李娜" }] }) as unknown as Batch);
  }

  /** Evaluations with this many batches each, launched in turn. */
  function evaluationsWith(...counts: number[]): string[] {
    return counts.map((count, k) => {
      const id = createEval().id;
      updateEval(id, { name: k % 2 ? "Frontend" : "后端" });
      for (let i = 0; i < count; i += 1) launched(id, k % 2 === 1);
      return id;
    });
  }

  const held = () => fake.storage.getItem(deletionReserveKey)?.length ?? 0;
  const liveOf = (evalId: string) => batchesOfEval(evalId).map((b) => b.id);

  it("holds a slot per live batch and one more, none without live batches, and each new batch brings its slot", () => {
    const [first] = evaluationsWith(2);
    expect(held()).toBe(3 * deletionSlotUnits);
    // A launch that has room for its batch but not for the slot is refused whole.
    fake.storage.leaveRoom(4 * 1024);
    expect(() => createBatch((id) => ({ ...batch(id, first!), status: "running", files: "简历".repeat(1300) }) as unknown as Batch)).toThrow(StorageFullError);
    expect(liveOf(first!)).toHaveLength(2);
    fake.storage.quotaBytes = Number.POSITIVE_INFINITY;
    softDeleteBatch(liveOf(first!)[0]!);
    expect(held()).toBe(2 * deletionSlotUnits);
    hardDeleteEval(first!);
    expect(fake.storage.getItem(deletionReserveKey)).toBeNull();
  });

  // The way out a full storage names, followed with no byte free: every batch of one evaluation,
  // then the evaluation; or the evaluation first, then its batches, the last of which takes it
  // along. Evaluations of Chinese (two bytes a character) and of Latin letters (one) alike.
  it.each<[string, number]>([
    ["its batches, then the evaluation", 0],
    ["its batches, then the evaluation (Latin letters only)", 1],
    ["the evaluation, then its batches", 0],
  ])("lets a user delete %s at 0 bytes free, and the next evaluation after it", (order, which) => {
    const evals = evaluationsWith(5, 4, 3);
    const others = evals.filter((_, k) => k !== which);
    for (const evalId of [evals[which]!, ...others]) {
      fake.storage.leaveRoom(0);
      const before = fake.storage.usedBytes();
      const evaluationFirst = order.startsWith("the evaluation");
      // Each soft delete fits in the slot it gives up, so the room kept stays what the live
      // batches call for, less the slot that the evaluation's own soft delete took.
      const softDelete = (remove: () => unknown) => {
        remove();
        expect(held()).toBe(Math.max(0, deletionRoomUnits() - (evaluationFirst ? deletionSlotUnits : 0)));
      };
      if (evaluationFirst) softDelete(() => softDeleteEval(evalId));
      for (const batchId of liveOf(evalId).slice(1)) softDelete(() => softDeleteBatch(batchId));
      if (!evaluationFirst) softDelete(() => softDeleteBatch(liveOf(evalId)[0]!));
      expect(getEval(evalId)).not.toBeNull();
      hardDeleteEval(evalId);
      expect(getEval(evalId)).toBeNull();
      expect(loadBatches().some((b) => b.evalId === evalId)).toBe(false);
      // What the evaluation took is free, and the room for the rest is kept.
      expect(fake.storage.usedBytes()).toBeLessThan(before - 500);
      expect(held()).toBe(deletionRoomUnits());
    }
    expect(loadBatches()).toEqual([]);
  });

  it("is made at start for batches stored before it where it fits, and after a hard delete frees room", () => {
    const [, second] = evaluationsWith(3, 2);
    const spare = createEval().id;
    // Stored as an earlier build left them: finished batches, without the room.
    fake.storage.removeItem(deletionReserveKey);
    initStore();
    expect(held()).toBe(deletionRoomUnits());
    fake.storage.removeItem(deletionReserveKey);
    fake.storage.leaveRoom(0);
    initStore();
    expect(held()).toBe(0);
    // The draft's removal frees too little for the room; the second evaluation's, enough.
    hardDeleteEval(spare);
    expect(held()).toBe(0);
    hardDeleteEval(second!);
    expect(held()).toBe(deletionRoomUnits());
    expect(held()).toBe(4 * deletionSlotUnits);
  });

  it("once used up (soft deletes of several evaluations, with no hard delete between them), refuses the next soft delete and changes nothing", () => {
    const evals = evaluationsWith(1, 1, 1, 1);
    fake.storage.leaveRoom(0);
    for (const evalId of evals) softDeleteEval(evalId);
    const [a, b, c, d] = evals.map((evalId) => liveOf(evalId)[0]!);
    for (const batchId of [a!, b!, c!]) softDeleteBatch(batchId);
    const stored = fake.storage.snapshot();
    const last = d!;
    expect(() => softDeleteBatch(last)).toThrow(StorageFullError);
    expect(fake.storage.snapshot()).toEqual(stored);
    expect(getBatch(last)?.deleted).toBeUndefined();
    // The hard delete that ends the way out still goes through, and makes the room again.
    hardDeleteEval(evals[0]!);
    expect(softDeleteBatch(last)?.deleted).toBe(true);
  });

  it("is no record: the deletions that make room leave no other key changed", () => {
    const [a] = evaluationsWith(2);
    const stored = fake.storage.snapshot();
    softDeleteBatch(liveOf(a!)[0]!);
    const after = fake.storage.snapshot();
    const changed = Object.keys(after).filter((key) => after[key] !== stored[key]);
    expect(changed.sort()).toEqual([storageKeys.batches, deletionReserveKey].sort());
  });
});

function storedBatches(): Batch[] {
  return JSON.parse(fake.storage.getItem(storageKeys.batches)!) as Batch[];
}

function updateBatch(id: string, patch: Partial<Batch>): void {
  Object.assign(getBatch(id)!, patch);
  saveBatches(loadBatches());
}
