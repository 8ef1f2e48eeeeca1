import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeWindow, type FakeWindow } from "../../test/fakeWindow";
import type { Batch } from "../../store/records";
import { onStorageFull, type NotSaved } from "../../store/storageFull";
import { createBatch, getBatch, initStore, saveBatches } from "../../store/store";
import { track } from "../../telemetry";
import { abortBatch, pauseBatch, resumeBatch } from "./batchControls";

vi.mock("../../telemetry", () => ({ track: vi.fn() }));

let fake: FakeWindow;

beforeEach(() => {
  fake = installFakeWindow();
  initStore();
  vi.mocked(track).mockClear();
  saveBatches([{ id: "B00001", status: "running", progress: 2, total: 5, endStr: "" } as Batch]);
});

describe("batch controls", () => {
  it("pauses with the progress shown and resumes", () => {
    pauseBatch("B00001", 3);
    expect(getBatch("B00001")).toMatchObject({ status: "paused", progress: 3 });
    resumeBatch("B00001");
    expect(getBatch("B00001")).toMatchObject({ status: "running", progress: 3 });
    expect(vi.mocked(track).mock.calls).toEqual([["batch_pause"], ["batch_resume"]]);
  });

  it("never lowers the stored progress with a figure the page has not redrawn yet", () => {
    getBatch("B00001")!.progress = 4;
    pauseBatch("B00001", 3);
    expect(getBatch("B00001")).toMatchObject({ status: "paused", progress: 4 });
  });

  it("aborts with the abort request and the time, reporting the figures of that moment", () => {
    abortBatch("B00001", 2, 5, new Date(2026, 0, 2, 7, 5));
    expect(getBatch("B00001")).toMatchObject({ status: "aborted", abortRequested: true, endStr: "07:05", progress: 2 });
    expect(vi.mocked(track)).toHaveBeenCalledWith("batch_abort", { scored: 2, total: 5 });
    // Stored, not only changed in the cache.
    expect((JSON.parse(window.localStorage.getItem("brivel_batches")!) as Batch[])[0]!.status).toBe("aborted");
  });

  it("writes nothing and sends nothing for a batch that has left the store", () => {
    pauseBatch("B09999", 1);
    resumeBatch("B09999");
    abortBatch("B09999", 1, 1);
    expect(track).not.toHaveBeenCalled();
    expect(getBatch("B09999")).toBeNull();
  });
});

describe("batch controls at a full storage", () => {
  it("stores an abort in the room the batch keeps for its end, and tells of a resume it cannot store", () => {
    saveBatches([]);
    createBatch((id) => ({ id, status: "paused", evalName: "后端工程师", progress: 2, total: 5, endStr: "" }) as Batch);
    const told: NotSaved[] = [];
    const stop = onStorageFull((what) => told.push(what));
    fake.storage.leaveRoom(0);

    resumeBatch("B00001");
    expect(getBatch("B00001")?.status).toBe("paused");
    expect(told).toEqual([{ key: "errors.storage.batch_status", vars: { batchId: "B00001" } }]);

    abortBatch("B00001", 2, 5, new Date(2026, 0, 2, 7, 5));
    const stored = (JSON.parse(window.localStorage.getItem("brivel_batches")!) as Batch[])[0];
    expect(stored).toMatchObject({ status: "aborted", abortRequested: true, endStr: "07:05" });
    expect(vi.mocked(track).mock.calls).toEqual([["batch_abort", { scored: 2, total: 5 }]]);
    expect(told).toHaveLength(1);
    stop();
  });
});
