import { beforeEach, describe, expect, it } from "vitest";
import { makeT } from "../../i18n";
import type { Batch, Candidate, Eval } from "../../store/records";
import { getBatch, getEval, initStore, loadBatches, readJson, saveBatches, saveEvals, storageKeys } from "../../store/store";
import { installFakeWindow } from "../../test/fakeWindow";
import { topCandidates } from "../../store/queries";
import { batchTimeTooltip, confirmBatchDelete, type BatchDeletion, deletedBatchesOf, formatCharCount, formatFileSize, progressPercent } from "./batchList";

const t = makeT("zh-CN");

describe("batchTimeTooltip", () => {
  const batch = (fields: Partial<Batch>) => ({ dateStr: "2026-12-03", timeStr: "23:50", endStr: "", status: "done", ...fields }) as Batch;

  it.each([
    [{ timeStr: "" }, ""],
    [{ status: "running" }, "开始：2026-12-03 23:50"],
    [{ endStr: "00:10" }, "开始：2026-12-03 23:50\n结束：2026-12-03 00:10\n耗时：0小时 20分钟"],
    [{ timeStr: "09:05", endStr: "11:40", status: "aborted" }, "开始：2026-12-03 09:05\n终止：2026-12-03 11:40\n耗时：2小时 35分钟"],
    [{ dateStr: "", endStr: "??" }, "开始： 23:50\n结束： ??"],
  ] as const)("%j", (fields, tooltip) => {
    expect(batchTimeTooltip(batch(fields), t)).toBe(tooltip);
  });
});

describe("formatters", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [5_500_000, "5.2 MB"],
  ])("file size %d is %s", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });

  it.each([
    [999, "999 字"],
    [1000, "1.0K 字"],
    [999_950, "1000.0K 字"],
    [1_500_000, "1.50M 字"],
  ])("character count %d is %s", (n, text) => {
    expect(formatCharCount(n, t)).toBe(text);
  });

  it("fills the bar with one decimal, and not at all without a total", () => {
    expect(progressPercent({ progress: 1, total: 3 })).toBe("33.3%");
    expect(progressPercent({ progress: 2, total: 0 })).toBe("0%");
  });
});

describe("topCandidates", () => {
  const c = (name: string, total?: unknown) => ({ name, total }) as Candidate;

  it("takes the three highest totals, ties in stored order, missing totals and texts last", () => {
    const list = [c("a", 70), c("b"), c("c", 90), c("f", "95"), c("d", 70), c("e", 85)];
    expect(topCandidates(list).map((x) => x.name)).toEqual(["c", "e", "a"]);
    expect(topCandidates([c("x"), c("y", 1), c("z")]).map((x) => x.name)).toEqual(["y", "x", "z"]);
    expect(topCandidates(undefined)).toEqual([]);
  });
});

describe("confirmBatchDelete", () => {
  beforeEach(() => {
    installFakeWindow();
    initStore();
    saveEvals([{ id: "E00001", deleted: false }, { id: "E00002", deleted: false }] as Eval[]);
    saveBatches([
      { id: "B00001", evalId: "E00001", status: "running" },
      { id: "B00002", evalId: "E00001", status: "done" },
      { id: "B00003", evalId: "E00002", status: "done" },
      { id: "B00004", evalId: "E00001", status: "done", deleted: true },
    ] as Batch[]);
  });

  const ids = (batches: Batch[]) => batches.map((b) => b.id);

  it("marks a running batch deleted without stopping it, and answers the live ones", () => {
    expect(confirmBatchDelete("B00001", "E00001")).toEqual({ evalRemoved: false, live: [expect.objectContaining({ id: "B00002" })] });
    const stored = readJson(storageKeys.batches) as Batch[];
    expect(stored[0]).toMatchObject({ id: "B00001", status: "running", deleted: true });
    expect(Number.isNaN(Date.parse(stored[0]!.deletedAt!))).toBe(false);
    expect(ids(deletedBatchesOf("E00001"))).toEqual(["B00001", "B00004"]);
  });

  it("saves the list unchanged for an id no longer stored, and does nothing without one", () => {
    const before = readJson(storageKeys.batches);
    expect(confirmBatchDelete("B00009", "E00001")).toMatchObject({ evalRemoved: false, live: [{ id: "B00001" }, { id: "B00002" }] });
    expect(confirmBatchDelete(null, "E00001")).toBeNull();
    expect(readJson(storageKeys.batches)).toEqual(before);
  });

  // The last live batch of a deleted evaluation takes the evaluation and all its batches along,
  // unless it runs; any other deletion only marks the batch.
  it.each<[string, boolean, string[], string[] | "evaluation removed", string[]]>([
    ["the last batch of a live evaluation", false, ["B00001", "B00002"], [], ["B00001", "B00002", "B00003", "B00004"]],
    ["a batch of a deleted evaluation that has another", true, ["B00002"], ["B00001"], ["B00001", "B00002", "B00003", "B00004"]],
    ["the last batch of a deleted evaluation", true, ["B00001", "B00002"], "evaluation removed", ["B00003"]],
  ])("deleting %s", (_, evalDeleted, deleting, live, left) => {
    getEval("E00001")!.deleted = evalDeleted;
    getBatch("B00001")!.status = "done";
    let outcome: BatchDeletion | null = null;
    for (const batchId of deleting) outcome = confirmBatchDelete(batchId, "E00001");
    const removed = live === "evaluation removed";
    expect(outcome && (outcome.evalRemoved || ids(outcome.live))).toEqual(removed || live);
    expect(getEval("E00001") === null).toBe(removed);
    expect(ids(loadBatches())).toEqual(left);
    expect(ids(readJson(storageKeys.batches) as Batch[])).toEqual(left);
  });

  it("only marks the last batch of a deleted evaluation while it runs, so that its runner goes on", () => {
    getEval("E00001")!.deleted = true;
    confirmBatchDelete("B00002", "E00001");
    expect(confirmBatchDelete("B00001", "E00001")).toEqual({ evalRemoved: false, live: [] });
    expect(getEval("E00001")).not.toBeNull();
    expect(loadBatches().find((b) => b.id === "B00001")).toMatchObject({ status: "running", deleted: true });
  });
});
