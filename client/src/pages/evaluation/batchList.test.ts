import { beforeEach, describe, expect, it } from "vitest";
import { makeT } from "../../i18n";
import type { Batch, Candidate } from "../../store/records";
import { initStore, readJson, saveBatches, storageKeys } from "../../store/store";
import { installFakeWindow } from "../../test/fakeWindow";
import { topCandidates } from "../../store/queries";
import { batchTimeTooltip, confirmBatchDelete, deletedBatchesOf, formatCharCount, formatFileSize, progressPercent } from "./batchList";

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
    saveBatches([
      { id: "B00001", evalId: "E00001", status: "running" },
      { id: "B00002", evalId: "E00001", status: "done" },
      { id: "B00003", evalId: "E00002", status: "done" },
    ] as Batch[]);
  });

  it("marks a running batch deleted without stopping it, and answers the live ones", () => {
    expect(confirmBatchDelete("B00001", "E00001")?.map((b) => b.id)).toEqual(["B00002"]);
    const stored = readJson(storageKeys.batches) as Batch[];
    expect(stored[0]).toMatchObject({ id: "B00001", status: "running", deleted: true });
    expect(Number.isNaN(Date.parse(stored[0]!.deletedAt!))).toBe(false);
    expect(deletedBatchesOf("E00001").map((b) => b.id)).toEqual(["B00001"]);
  });

  it("saves the list unchanged for an id no longer stored, and does nothing without one", () => {
    expect(confirmBatchDelete("B00009", "E00001")?.length).toBe(2);
    expect(confirmBatchDelete(null, "E00001")).toBeNull();
    expect((readJson(storageKeys.batches) as Batch[]).some((b) => b.deleted)).toBe(false);
  });
});
