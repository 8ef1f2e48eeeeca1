import { afterEach, describe, expect, it, vi } from "vitest";
import type { HrPreference } from "../store/records";
import {
  batchReservePrefix,
  createEval,
  getEval,
  loadBatches,
  loadLaunchDraft,
  nextBatchId,
  saveBatches,
  saveLaunchDraft,
  storageKeys,
  updateEval,
} from "../store/store";
import { clearAllData } from "../pages/settings/dataManagement";
import { FakeShell, resumeFiles, scoreAnswer } from "./fakes";
import { compileRubric, launchBatch, type LaunchPage } from "./launch";
import { canonicalJson, sha256Hex } from "./snapshot";
import { batch, startBatchTest, zhT } from "./testBatch";

afterEach(() => {
  vi.useRealTimers();
});

const rubricContent = { dimensions: { hard: [{ id: "hard.go", weight: 0.7 }], soft: [{ id: "soft.talk", weight: 0.3 }] } };

function compileAnswer() {
  return { final_rubric: { evaluation_id: "E00001", content: rubricContent }, classification: { role: "engineering" } };
}

function scoringShell(compile: (args: Record<string, unknown>) => unknown = compileAnswer): FakeShell {
  return new FakeShell({ compile_rubric: compile, extract_pdf_text: () => "简历文本", score_resume: () => scoreAnswer() });
}

const prefs: HrPreference[] = [
  { text: "五年以上 Go 经验", weight: 8 },
  { text: "", weight: 5 },
];

/** The evaluation page's state after the recruiter chose the first and third of four files. */
function evaluationPage(log: string[], fields: Partial<LaunchPage> = {}): LaunchPage {
  const files = resumeFiles(4);
  let launching = false;
  return {
    evalId: "E00001",
    files,
    checkedByName: { [files[0]!.name]: true, [files[1]!.name]: false, [files[2]!.name]: true },
    name: "后端工程师",
    jd: "负责核心交易系统",
    prefs,
    redlines: ["不接受外包经历", ""],
    folderPath: "/resumes",
    isLaunching: () => launching,
    setLaunching: (on) => {
      launching = on;
      log.push(`launching ${String(on)}`);
    },
    closeLaunchDialog: () => log.push("close dialog"),
    showBatchesTab: () => log.push("batches tab"),
    saveEvalForm: () => {
      updateEval("E00001", { jd: "负责核心交易系统", prefs, redlines: ["不接受外包经历", ""] });
      log.push("save form");
    },
    refreshBatches: () => log.push("refresh"),
    ...fields,
  };
}

describe("compileRubric", () => {
  it("sends exactly the stored evaluation's request and keeps the answer on it", async () => {
    const shell = scoringShell();
    startBatchTest(shell);
    createEval();
    updateEval("E00001", {
      jd: undefined,
      prefs: [{ text: "Go", weight: 9 }, { weight: "high" } as never, { text: 42, weight: 2 } as never, "一句偏好" as never, { text: "旧", weight: "8" } as never],
      redlines: ["", "不接受外包经历", ""],
    });
    const rubric = await compileRubric("E00001", shell.invoke);

    expect(shell.calls[0]!.args).toStrictEqual({
      request: {
        evaluation_id: "E00001",
        jd_text: "",
        hr_preferences: [
          { text: "Go", weight: 9 },
          { text: "", weight: 5 },
          { text: "42", weight: 2 },
          { text: "一句偏好", weight: 5 },
          { text: "旧", weight: 8 },
        ],
        red_lines: ["不接受外包经历"],
      },
    });
    expect(rubric).toEqual(compileAnswer().final_rubric);
    expect(getEval("E00001")).toMatchObject({
      finalRubric: compileAnswer().final_rubric,
      rubricClassification: { role: "engineering" },
      rubricCompiledAt: new Date(2026, 11, 15, 9, 0).toISOString(),
    });
  });

  it("keeps a late answer off a new evaluation that took the id after a clear of all data", async () => {
    const shell = new FakeShell();
    startBatchTest(shell);
    createEval();
    updateEval("E00001", { jd: "被清除的岗位" });
    const late = compileRubric("E00001", shell.invoke);
    clearAllData(() => {});
    createEval();
    shell.waiting("compile_rubric")[0]!.answer(compileAnswer());
    expect(await late).toEqual(compileAnswer().final_rubric);
    expect(getEval("E00001")).not.toHaveProperty("finalRubric");
    expect(getEval("E00001")).not.toHaveProperty("rubricCompiledAt");
  });
});

describe("launchBatch", () => {
  it("stores the batch, freezes its rubric, sends the events in order and runs it to the end", async () => {
    const shell = scoringShell();
    const { events, deps } = startBatchTest(shell);
    createEval();
    saveBatches([{ id: "B00000", evalId: "E00009" } as never]);
    saveLaunchDraft("E00001", { checkedByName: {}, search: "" });
    const log: string[] = [];
    const callsAtEvent: number[] = [];
    const page = evaluationPage(log);
    await launchBatch(page, { ...deps, track: (event, props) => (callsAtEvent.push(shell.calls.length), deps.track!(event, props)) });
    await vi.waitUntil(() => batch().status === "done");

    const chosen = [page.files[0]!, page.files[2]!];
    const stored = batch();
    expect(loadBatches()[0]).toBe(stored);
    expect(Object.keys(stored).slice(0, 21)).toEqual([
      "id", "evalId", "evalName", "status", "dateStr", "timeStr", "endStr", "resumeCount", "candidates", "progress",
      "total", "phase", "runsCount", "jdSnapshot", "prefsSnapshot", "redlinesSnapshot", "folderSnapshot", "fileNames",
      "files", "rubricSnapshot", "rubricSnapshotHash",
    ]);
    const hash = `sha256:${await sha256Hex(canonicalJson(rubricContent))}`;
    expect(stored).toMatchObject({
      id: "B00001",
      evalId: "E00001",
      evalName: "后端工程师",
      dateStr: "2026-12-15",
      timeStr: "09:00",
      endStr: "09:00",
      resumeCount: 2,
      progress: 2,
      total: 2,
      phase: "scoring",
      runsCount: 1,
      jdSnapshot: "负责核心交易系统",
      prefsSnapshot: prefs,
      redlinesSnapshot: ["不接受外包经历"],
      folderSnapshot: "/resumes",
      fileNames: chosen.map((f) => f.name),
      files: chosen,
      rubricSnapshot: { snapshot_id: "B00001-rubric-v1", evaluation_id: "E00001", batch_id: "B00001", hash },
      rubricSnapshotHash: hash,
    });
    expect(stored.prefsSnapshot[0]).not.toBe(prefs[0]);
    expect(events).toEqual([
      ["rubric_compile", { preference_count: 2, redline_count: 1 }],
      ["batch_launch", { resume_count: 2 }],
      ["batch_complete", { scored: 2 }],
    ]);
    // Both launch events go out before the first resume is touched.
    expect(callsAtEvent.slice(0, 2)).toEqual([1, 1]);
    expect(log).toEqual(["launching true", "save form", "close dialog", "batches tab", "refresh", "refresh", "launching false"]);
    expect(loadLaunchDraft("E00001")).toBeNull();
  });

  it.each<[string, Partial<LaunchPage>, (args: Record<string, unknown>) => unknown, string]>([
    ["the service is unreachable", {}, () => { throw new Error("net_error:connection refused"); }, "errors.network"],
    ["the rubric has no content", {}, () => ({ final_rubric: { evaluation_id: "E00001" } }), "errors.app.invalid_final_rubric"],
    ["the evaluation is gone", { evalId: "E00404" }, compileAnswer, "errors.app.eval_not_found"],
  ])("aborts at once, sending no event, when %s", async (_, fields, compile, key) => {
    const shell = scoringShell(compile);
    const { events, deps } = startBatchTest(shell);
    createEval();
    const log: string[] = [];
    await launchBatch(evaluationPage(log, { ...fields, name: "" }), deps);

    expect(batch()).toMatchObject({
      evalName: zhT("common.unnamed_eval"),
      status: "aborted",
      phase: "preparing",
      endStr: "09:00",
      abortReason: zhT("eval.rubric_fail", { error: zhT(key as never) }),
      rubricSnapshot: null,
      rubricSnapshotHash: null,
    });
    expect(shell.calls.filter((c) => c.name !== "compile_rubric")).toEqual([]);
    expect(events).toEqual([]);
    expect(log.at(-1)).toBe("launching false");
  });

  it.each<[string, Partial<LaunchPage>]>([
    ["no file is chosen", { checkedByName: {} }],
    ["a launch is under way", { isLaunching: () => true }],
  ])("does nothing when %s", async (_, fields) => {
    const shell = scoringShell();
    const { deps } = startBatchTest(shell);
    createEval();
    const log: string[] = [];
    await launchBatch(evaluationPage(log, fields), deps);
    expect([log, shell.calls, loadBatches()]).toEqual([[], [], []]);
  });
});

describe("a launch at a full storage", () => {
  it.each([
    ["its form", false],
    ["its batch", true],
  ])("is refused as a whole when the storage cannot take %s: no id, no batch, the dialog and its draft stay", async (_, formStoredBefore) => {
    const shell = scoringShell();
    const { fake, tell, events, deps } = startBatchTest(shell);
    createEval();
    const draft = { checkedByName: { a: true }, search: "后端" };
    saveLaunchDraft("E00001", draft);
    const log: string[] = [];
    const page = evaluationPage(log);
    // With the form stored before, saving it again takes no room, and the batch is what is refused.
    if (formStoredBefore) page.saveEvalForm();
    log.length = 0;
    // An earlier batch, since deleted with its evaluation, used the first number: the next one
    // takes no more room than it, so only the batch and its room are refused.
    fake.storage.setItem(storageKeys.batchSeq, "1");
    fake.storage.leaveRoom(0);
    await launchBatch(page, deps);

    expect(log.filter((step) => step === "close dialog" || step === "batches tab")).toEqual([]);
    expect(log.at(-1)).toBe("launching false");
    expect(fake.storage.getItem(storageKeys.batches)).toBe("[]");
    expect(fake.storage.getItem(`${batchReservePrefix}B00002`)).toBeNull();
    expect(loadBatches()).toEqual([]);
    expect(loadLaunchDraft("E00001")).toEqual(draft);
    expect(shell.calls).toEqual([]);
    expect(events).toEqual([]);
    expect(tell.mock.calls).toEqual([[{ key: "errors.storage.batch_launch" }]]);
    fake.storage.quotaBytes = Number.POSITIVE_INFINITY;
    expect(nextBatchId()).toBe("B00002");
  });

  it("stores the form before the batch: a form that does not fit leaves no batch, even when the batch would", async () => {
    const shell = scoringShell();
    const { fake, tell, deps } = startBatchTest(shell);
    createEval();
    const log: string[] = [];
    // A long note is stored with the form and is no part of the batch.
    const page = evaluationPage(log, { saveEvalForm: () => void updateEval("E00001", { note: "面试安排与备注。".repeat(1_000) }) });
    fake.storage.leaveRoom(8 * 1024);
    await launchBatch(page, deps);

    expect(loadBatches()).toEqual([]);
    expect(fake.storage.getItem(storageKeys.batches)).toBe("[]");
    expect(fake.storage.getItem(`${batchReservePrefix}B00001`)).toBeNull();
    expect(shell.calls).toEqual([]);
    expect(tell.mock.calls).toEqual([[{ key: "errors.storage.batch_launch" }]]);
  });

  it.each<[string, boolean, string[]]>([
    ["the compiled rubric cannot be kept on the evaluation", false, []],
    ["the frozen rubric cannot be kept on the batch", true, ["rubric_compile"]],
  ])("ends the batch aborted, before any file is scored, when %s", async (_, compiledBefore, sent) => {
    const bigRubric = { dimensions: { hard: Array.from({ length: 200 }, (_, i) => ({ id: `hard.d${i}`, description_internal: "岗位经验匹配度" })) } };
    const shell = scoringShell(() => ({ final_rubric: { evaluation_id: "E00001", content: bigRubric }, classification: null }));
    const { fake, tell, events, deps } = startBatchTest(shell);
    createEval();
    const log: string[] = [];
    const page = evaluationPage(log);
    page.saveEvalForm();
    // With the rubric kept on the evaluation before, keeping it again takes no room.
    if (compiledBefore) await compileRubric("E00001", shell.invoke);
    // Room for the batch and the room it keeps, not for a rubric.
    fake.storage.leaveRoom(8 * 1024);
    await launchBatch(page, deps);

    const stored = (JSON.parse(fake.storage.getItem(storageKeys.batches)!) as { status: string }[])[0];
    expect(stored).toMatchObject({ id: "B00001", status: "aborted", phase: "preparing", rubricSnapshot: null, abortReason: zhT("eval.storage_full_abort") });
    expect(batch()).toMatchObject(stored!);
    expect(shell.calls.map((c) => c.name)).toEqual(compiledBefore ? ["compile_rubric", "compile_rubric"] : ["compile_rubric"]);
    expect(events.map(([event]) => event)).toEqual(sent);
    expect(tell.mock.calls).toEqual([[{ key: "errors.storage.batch_stopped", vars: { batchId: "B00001", lost: 0, left: 2 } }]]);
  });
});
