import { beforeEach, describe, expect, it } from "vitest";
import { installFakeWindow } from "../../test/fakeWindow";
import type { Batch, Eval, Favorite } from "../../store/records";
import { getBatch, initStore, loadBatches, loadEvals, saveBatches, saveEvals, saveFavorites } from "../../store/store";
import { refreshRecord, type BatchRecord } from "./useBatchRecord";

const empty: BatchRecord = { batch: null, json: "", evaluation: null, favorites: [] };

beforeEach(() => {
  installFakeWindow();
  initStore();
});

describe("batch page refresh", () => {
  it("keeps the loading state until the batch is stored, then takes a copy and its evaluation", () => {
    saveFavorites([{ id: "fav_1" } as Favorite]);
    const before = refreshRecord(empty, "B00001");
    expect(before).toMatchObject({ batch: null, evaluation: null });
    expect(before.favorites).toHaveLength(1);

    saveEvals([{ id: "E00001", name: "iOS" } as Eval]);
    saveBatches([{ id: "B00001", evalId: "E00001", progress: 0 } as Batch]);
    const after = refreshRecord(before, "B00001");
    expect(after.batch).toEqual(getBatch("B00001"));
    // A copy: the runner changes the cached record in place.
    expect(after.batch).not.toBe(getBatch("B00001"));
    expect(after.evaluation?.name).toBe("iOS");
  });

  it("replaces the copy only when the stored record changed, and keeps what disappears", () => {
    saveEvals([{ id: "E00001", name: "iOS" } as Eval]);
    saveBatches([{ id: "B00001", evalId: "E00001", progress: 0 } as Batch]);
    const first = refreshRecord(empty, "B00001");
    expect(refreshRecord(first, "B00001").batch).toBe(first.batch);

    getBatch("B00001")!.progress = 1;
    const changed = refreshRecord(first, "B00001");
    expect(changed.batch).not.toBe(first.batch);
    expect(changed.batch?.progress).toBe(1);

    // The evaluation and then the batch leave the store: the page keeps its last view.
    saveEvals(loadEvals().filter(() => false));
    const withoutEval = refreshRecord(changed, "B00001");
    expect(withoutEval.evaluation?.name).toBe("iOS");
    saveBatches(loadBatches().filter(() => false));
    expect(refreshRecord(withoutEval, "B00001").batch).toBe(changed.batch);
  });
});
