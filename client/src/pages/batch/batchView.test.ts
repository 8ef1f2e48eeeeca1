import { describe, expect, it } from "vitest";
import { makeT } from "../../i18n";
import type { Batch, Eval } from "../../store/records";
import { redLineText } from "../../store/values";
import { deriveBatchView, estimatedCompletion, formatEta, statusDisplay } from "./batchView";

const zh = makeT("zh-CN");

function batch(fields: Partial<Batch>): Batch {
  return { id: "B00001", evalId: "E00001", ...fields } as Batch;
}

const evaluation = {
  id: "E00001",
  name: "iOS",
  jd: "live jd",
  prefs: [{ text: "live pref", weight: 3 }],
  redlines: ["live rule"],
  folderPath: "/live",
} as Eval;

describe("derived values", () => {
  it("prefers the frozen values and falls back to the evaluation", () => {
    const frozen = deriveBatchView(
      batch({ jdSnapshot: "jd", prefsSnapshot: [], redlinesSnapshot: [], folderSnapshot: "/f", fileNames: ["a.pdf"], resumeCount: 4, total: 4, progress: 1 }),
      evaluation,
      zh,
    );
    // Empty snapshot lists are snapshots, not missing values.
    expect(frozen).toMatchObject({ evalName: "iOS", jd: "jd", prefs: [], redlines: [], folder: "/f", fileCount: 1, total: 4, percent: 25 });

    const older = deriveBatchView(batch({ jdSnapshot: "", folderSnapshot: "", resumeCount: 3 }), evaluation, zh);
    expect(older).toMatchObject({
      jd: "live jd",
      prefs: evaluation.prefs,
      redlines: evaluation.redlines,
      folder: "/live",
      fileCount: 3,
      total: 3,
      progress: 0,
      status: "running",
    });
  });

  it("uses empty values without the evaluation and the unnamed name", () => {
    expect(deriveBatchView(batch({}), null, zh)).toEqual({
      evalName: "未命名评测",
      status: "running",
      jd: "",
      prefs: [],
      redlines: [],
      folder: "",
      fileCount: 0,
      progress: 0,
      total: 0,
      percent: 0,
    });
  });

  it.each([
    ["running", "batch.status.scoring", "status-running"],
    ["paused", "batch.status.paused", "status-paused"],
    ["done", "batch.status.completed", "status-done"],
    ["aborted", "batch.status.aborted", "status-aborted"],
    ["archived", "batch.status.scoring", "status-running"],
    ["toString", "batch.status.scoring", "status-running"],
  ])("shows status %s with %s", (status, label, pill) => {
    expect(statusDisplay(status)).toEqual({ label, pill });
  });

  it("shows red lines as texts, objects by their text, else as JSON", () => {
    expect([redLineText("no fraud"), redLineText({ text: "x" }), redLineText({ rule: 1 })]).toEqual(["no fraud", "x", '{"rule":1}']);
  });
});

describe("estimated completion", () => {
  it.each([
    // [status, phase, total, progress, expected]
    ["running", "preparing", 10, 0, "约 6 分钟"],
    ["running", "preparing", 0, 0, "约 45 秒"],
    ["running", "scoring", 10, 9, "约 30 秒"],
    ["running", "scoring", 10, 7, "约 2 分钟"],
    ["running", "scoring", 119, 0, "约 1 小时"],
    ["running", "scoring", 200, 0, "约 1 小时 40 分钟"],
    ["running", "scoring", 5, 5, "即将完成"],
    ["running", "scoring", 0, 0, null],
    ["paused", "scoring", 10, 2, null],
    ["done", "scoring", 10, 10, null],
    ["unknown", "scoring", 10, 2, null],
  ])("%s in %s with %i files, %i stored: %s", (status, phase, total, progress, expected) => {
    const view = deriveBatchView(batch({ status: status as Batch["status"], total, progress }), null, zh);
    expect(estimatedCompletion(phase, view, zh)).toBe(expected);
  });

  it.each([
    [-3, "即将完成"],
    [1, "约 5 秒"],
    [12.5, "约 15 秒"],
    [59, "约 60 秒"],
    [60, "约 1 分钟"],
    [3569, "约 59 分钟"],
    [7200, "约 2 小时"],
    [7260, "约 2 小时 1 分钟"],
  ])("formats %f seconds as %s", (seconds, text) => {
    expect(formatEta(seconds, zh)).toBe(text);
  });
});
