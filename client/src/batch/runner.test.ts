import { afterEach, describe, expect, it, vi } from "vitest";
import { makeT } from "../i18n";
import type { Batch, Candidate, ResumeFile, RubricSnapshot } from "../store/records";
import type { FakeWindow } from "../test/fakeWindow";
import { saveBatches, storageKeys } from "../store/store";
import { FakeShell, resumeFiles, sampleSnapshot, scoreAnswer } from "./fakes";
import { runBatch, updateBatch } from "./runner";
import {
  answerExtractions,
  batch,
  launchedBatch,
  scoredName,
  settle,
  startBatchTest,
  storeBatch,
  zhT,
} from "./testBatch";

afterEach(() => {
  vi.useRealTimers();
});

function at(hours: number, minutes: number): void {
  vi.setSystemTime(new Date(2026, 11, 15, hours, minutes));
}

/** A run of `count` files paused at once; the three calls under way then are answered. */
async function pausedRun(count: number) {
  const test = startBatchTest();
  const files = resumeFiles(count);
  storeBatch(files);
  const run = runBatch("B00001", files, sampleSnapshot, test.deps);
  await settle();
  updateBatch("B00001", { status: "paused" });
  await answerExtractions(test.shell);
  for (const call of test.shell.waiting("score_resume")) call.answer(scoreAnswer());
  await settle();
  return { ...test, files, run };
}

describe("runBatch", () => {
  it.each([
    [1, 1],
    [10, 3],
  ])("with %i files runs %i workers and stores candidates in the order their scoring ends", async (count, workers) => {
    const { shell, events, deps } = startBatchTest();
    const files = resumeFiles(count);
    storeBatch(files);
    const run = runBatch("B00001", files, sampleSnapshot, deps);
    await settle();
    expect(shell.waiting("extract_pdf_text")).toHaveLength(workers);
    expect(batch().phase).toBe("scoring");

    const finished: string[] = [];
    while (shell.open.size > 0) {
      await answerExtractions(shell);
      const newest = shell.waiting("score_resume").at(-1)!;
      finished.push(scoredName(newest));
      newest.answer(scoreAnswer());
      await settle();
    }
    await run;

    expect(shell.maxOpen).toBe(workers);
    expect(batch().candidates.map((c) => c.fileName)).toEqual(finished);
    expect(new Set(finished).size).toBe(count);
    expect(batch()).toMatchObject({ status: "done", progress: count, total: count, endStr: "09:00" });
    expect(events).toEqual([["batch_complete", { scored: count }]]);
  });

  it("builds a done candidate from the score answer and sends the snapshot with every file", async () => {
    const shell = new FakeShell({
      extract_pdf_text: () => "张三 五年 Go 经验",
      score_resume: () => ({ ...scoreAnswer(77), summary: undefined, pros: undefined, red_line_reason: "岗位年限不足" }),
    });
    const { deps } = startBatchTest(shell);
    const [file] = resumeFiles(1);
    storeBatch([file!]);
    await runBatch("B00001", [file!], sampleSnapshot, deps);

    expect(shell.named("score_resume")[0]!.args).toEqual({
      request: { resume_text: "张三 五年 Go 经验", resume_filename: file!.name, rubric_snapshot: sampleSnapshot },
    });
    const answer = scoreAnswer(77);
    expect(batch().candidates).toEqual([
      {
        name: "候选人01_后端",
        fileName: file!.name,
        filePath: file!.path,
        fileSize: file!.size,
        charCount: 11,
        status: "done",
        total: 77,
        hardTotal: answer.hard_total,
        softTotal: answer.soft_total,
        dimensions: answer.dimensions,
        summary: "",
        pros: [],
        cons: answer.cons,
        redLineTriggered: false,
        redLineReason: "岗位年限不足",
      },
    ]);
  });

  it("turns failed or unreadable calls into error candidates in the language of the run's start, and still ends done", async () => {
    const shell = new FakeShell({
      extract_pdf_text: ({ filePath }) => {
        if (String(filePath).includes("02")) throw new Error("pdf_parse_error:broken xref table");
        return "文本";
      },
      score_resume: ({ request }) =>
        (request as { resume_filename: string }).resume_filename.includes("03") ? { summary: "no scores" } : scoreAnswer(),
    });
    const { deps } = startBatchTest(shell);
    const en = makeT("en");
    const files = resumeFiles(3);
    storeBatch(files);
    await runBatch("B00001", files, sampleSnapshot, { ...deps, t: en });

    expect(shell.named("score_resume").map(scoredName)).not.toContain(files[1]!.name);
    const byName = new Map(batch().candidates.map((c) => [c.fileName, c]));
    expect(byName.get(files[1]!.name)).toEqual({
      name: "候选人02_后端",
      fileName: files[1]!.name,
      filePath: files[1]!.path,
      status: "error",
      error: en("errors.pdf_parse"),
      total: 0,
      hardTotal: 0,
      softTotal: 0,
      dimensions: [],
    });
    expect(byName.get(files[2]!.name)).toMatchObject({ status: "error", error: en("errors.parse_failed") });
    expect(batch()).toMatchObject({ status: "done", progress: 3, total: 3 });
  });

  it("skips files that already have a done candidate and replaces a failed one in its place", async () => {
    const shell = new FakeShell({ extract_pdf_text: () => "文本", score_resume: () => scoreAnswer() });
    const { deps } = startBatchTest(shell);
    const files = resumeFiles(3);
    const kept = { fileName: files[0]!.name, status: "done" } as Candidate;
    storeBatch(files, { candidates: [kept, { fileName: files[1]!.name, status: "error" } as Candidate], progress: 2 });
    await runBatch("B00001", files, sampleSnapshot, deps);
    expect(shell.named("extract_pdf_text").map((c) => c.args.filePath)).toEqual([files[1]!.path, files[2]!.path]);
    expect(batch().candidates.map((c) => [c.fileName, c.status])).toEqual(files.map((f) => [f.name, "done"]));
    expect(batch().candidates[0]).toBe(kept);
    expect(batch().progress).toBe(3);
  });

  it("holds its files during a pause and handles each one exactly once", async () => {
    const { shell, files, run } = await pausedRun(5);
    // Calls already under way when the pause came are stored as usual.
    expect(batch().progress).toBe(3);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(shell.calls).toHaveLength(6);

    updateBatch("B00001", { status: "running" });
    await vi.advanceTimersByTimeAsync(500);
    expect(shell.waiting("extract_pdf_text")).toHaveLength(2);

    // Paused again while the last files are under way: the run still ends done.
    updateBatch("B00001", { status: "paused" });
    await answerExtractions(shell);
    for (const call of shell.waiting("score_resume")) call.answer(scoreAnswer());
    await run;

    expect(shell.named("extract_pdf_text").map((c) => c.args.filePath).sort()).toEqual(files.map((f) => f.path).sort());
    expect(shell.named("score_resume")).toHaveLength(5);
    expect(batch()).toMatchObject({ status: "done", progress: 5 });
  });

  it("ends a paused batch aborted at its abort, with no call for the files its workers held", async () => {
    const { shell, events, files, run } = await pausedRun(6);
    // Each of the three workers has taken its next file and waits at the pause gate.
    await vi.advanceTimersByTimeAsync(1_000);
    expect(shell.calls).toHaveLength(6);

    at(9, 1);
    updateBatch("B00001", { status: "aborted", abortRequested: true, endStr: "09:01" });
    at(9, 2);
    await vi.advanceTimersByTimeAsync(500);
    expect(shell.calls).toHaveLength(6);
    await run;

    // The results stored before the abort stay; the run's end writes its own time.
    expect(batch()).toMatchObject({ status: "aborted", progress: 3, endStr: "09:02" });
    expect(batch().candidates.map((c) => c.fileName)).toEqual(files.slice(0, 3).map((f) => f.name));
    expect(events).toEqual([]);
  });

  it("drops the results of calls under way at an abort and ends when the last of them returns", async () => {
    const { shell, events, deps } = startBatchTest();
    const files = resumeFiles(5);
    storeBatch(files);
    const run = runBatch("B00001", files, sampleSnapshot, deps);
    await settle();
    await answerExtractions(shell);

    at(9, 1);
    updateBatch("B00001", { status: "aborted", abortRequested: true, endStr: "09:01" });
    const scoring = shell.waiting("score_resume");
    expect(scoring).toHaveLength(3);
    for (const [i, call] of scoring.entries()) {
      at(9, 2 + i);
      call.answer(scoreAnswer());
      await settle();
    }
    await run;

    expect(shell.named("extract_pdf_text")).toHaveLength(3);
    expect(batch()).toMatchObject({ status: "aborted", candidates: [], progress: 0, endStr: "09:04" });
    expect(events).toEqual([]);
  });

  it("stops when its batch disappears and writes nothing for it", async () => {
    const { shell, fake, deps } = startBatchTest();
    const files = resumeFiles(4);
    storeBatch(files);
    const run = runBatch("B00001", files, sampleSnapshot, deps);
    await settle();
    await answerExtractions(shell);
    saveBatches([]);
    const stored = fake.storage.getItem(storageKeys.batches);
    for (const call of shell.waiting("score_resume")) call.answer(scoreAnswer());
    await run;
    expect(shell.named("extract_pdf_text")).toHaveLength(3);
    expect(fake.storage.getItem(storageKeys.batches)).toBe(stored);
  });
});

describe("a batch that fills the storage", () => {
  it("stops calling at the first result it cannot store, keeps every later one that fits, and ends aborted", async () => {
    const { shell, fake, tell, events, deps } = startBatchTest();
    const files = resumeFiles(5);
    launchedBatch(files);
    const run = runBatch("B00001", files, sampleSnapshot, deps);
    await settle();
    await answerExtractions(shell);
    const [first, second, third] = shell.waiting("score_resume");
    // Room for one more result of the size of the first (and the comma before it, two bytes):
    // the second, a longer one, is refused; the third, answered after it, fits.
    const one = await settledGrowth(fake, () => first!.answer(scoreAnswer(80)));
    fake.storage.leaveRoom(one + 2);
    second!.answer({ ...scoreAnswer(90), summary: "评价很长。".repeat(100) });
    await settle();
    third!.answer(scoreAnswer(70));
    await settle();
    // The file the first worker took next was being read: it is not sent for scoring.
    await answerExtractions(shell);
    await run;

    expect(shell.named("score_resume")).toHaveLength(3);
    expect(shell.named("extract_pdf_text")).toHaveLength(4);
    const kept = [scoredName(first!), scoredName(third!)];
    const stored = JSON.parse(fake.storage.getItem(storageKeys.batches)!) as Batch[];
    expect(stored[0]).toMatchObject({ status: "aborted", progress: 2, endStr: "09:00", abortReason: zhT("eval.storage_full_abort") });
    expect(stored[0]!.candidates.map((c) => c.fileName)).toEqual(kept);
    // The screens show what is stored, and no result that is not.
    expect(JSON.parse(JSON.stringify(batch()))).toEqual(stored[0]);
    expect(tell.mock.calls).toEqual([[{ key: "errors.storage.batch_stopped", vars: { batchId: "B00001", lost: 1, left: 2 } }]]);
    expect(zhT("errors.storage.batch_stopped", { batchId: "B00001", lost: 1, left: 2 })).toBe(
      "批次 B00001 已终止：1 份评分结果未能保存，2 份简历未评分。",
    );
    expect(events).toEqual([]);
  });

  it.each<[string, () => ResumeFile[], Partial<Batch>, string | undefined]>([
    // The reason fits the room the batch keeps for its end.
    ["a list with Chinese in it", () => resumeFiles(3), {}, zhT("eval.storage_full_abort")],
    // Latin letters only, and longer than the room: the Chinese reason would make the web view
    // count the whole list two bytes a character; the bare end fits.
    ["a list of Latin letters only", () => latinFiles(3), latinBatch, undefined],
  ])("stores its end in the room kept for it when nothing more fits (%s)", async (_, makeFiles, fields, reason) => {
    const shell = new FakeShell({ extract_pdf_text: () => "resume text", score_resume: () => latinAnswer() });
    const { fake, tell, deps } = startBatchTest(shell);
    const files = makeFiles();
    launchedBatch(files, fields);
    fake.storage.leaveRoom(0);
    await runBatch("B00001", files, latinSnapshot, deps);

    const stored = (JSON.parse(fake.storage.getItem(storageKeys.batches)!) as Batch[])[0]!;
    expect(stored).toMatchObject({ status: "aborted", endStr: "09:00", progress: 0, candidates: [] });
    expect(stored.abortReason).toBe(reason);
    expect(shell.named("score_resume")).toHaveLength(3);
    expect(tell).toHaveBeenCalledWith({ key: "errors.storage.batch_stopped", vars: { batchId: "B00001", lost: 3, left: 0 } });
  });
});

/** The growth of the stored bytes once `answer` and the writes it leads to have run. */
async function settledGrowth(fake: FakeWindow, answer: () => void): Promise<number> {
  const before = fake.storage.usedBytes();
  answer();
  await settle();
  return fake.storage.usedBytes() - before;
}

function latinFiles(count: number): ResumeFile[] {
  return Array.from({ length: count }, (_, i) => ({ name: `resume-${i}.pdf`, path: `/r/resume-${i}.pdf`, size: 1000, charEstimate: 125 }));
}

const latinSnapshot: RubricSnapshot = { ...sampleSnapshot, content: { dimensions: { hard: [], soft: [] } } };

const latinBatch: Partial<Batch> = {
  evalName: "Backend",
  jdSnapshot: "Go services with Kafka and PostgreSQL. ".repeat(60),
  folderSnapshot: "/r",
  rubricSnapshot: latinSnapshot,
};

function latinAnswer() {
  return { ...scoreAnswer(75), dimensions: [], summary: "Solid Go experience.", pros: ["Go"], cons: ["Cloud"] };
}
