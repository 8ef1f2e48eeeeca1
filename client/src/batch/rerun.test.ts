import { afterEach, describe, expect, it, vi } from "vitest";
import type { Batch, Candidate, Eval, ResumeFile, RubricSnapshot } from "../store/records";
import { createEval, getEval, initStore, storageKeys } from "../store/store";
import { FakeShell, resumeFiles, sampleCandidate, sampleSnapshot, scoreAnswer } from "./fakes";
import { buildRerunBatch, handleRerunRequest, startRerun, type RerunPage } from "./rerun";
import { runBatch, updateBatch } from "./runner";
import { answerExtractions, batch, scoredName, settle, startBatchTest, storeBatch } from "./testBatch";

afterEach(() => {
  vi.useRealTimers();
});

/** A done result of the file as the runner stores it from a score answer of `total`. */
function candidateOf(file: ResumeFile, total: number): Candidate {
  const { hard_total: hardTotal, soft_total: softTotal, dimensions, summary, pros, cons } = scoreAnswer(total);
  const fields = { fileName: file.name, filePath: file.path, total, hardTotal, softTotal, dimensions, summary, pros, cons };
  return sampleCandidate(file.name.replace(/\.pdf$/i, ""), fields);
}

function rerunPage(evaluation: Eval | null, fields: Partial<RerunPage> = {}) {
  const log: string[] = [];
  const page: RerunPage = {
    evaluation,
    rerunBatchId: "B00001",
    files: [],
    actedOn: new Set(),
    removeRerunParam: () => log.push("remove param"),
    showBatchesTab: () => log.push("batches tab"),
    navigate: (path) => log.push(`navigate ${path}`),
    ...fields,
  };
  return { page, log };
}

describe("buildRerunBatch", () => {
  it("restarts the batch for the files, in the order of its fields", () => {
    const files = resumeFiles(2);
    const patch = buildRerunBatch({ runsCount: 2, rubricSnapshot: sampleSnapshot } as Batch, files, new Date(2027, 0, 2, 3, 4));
    expect(patch).toStrictEqual({
      status: "running",
      dateStr: "2027-01-02",
      timeStr: "03:04",
      endStr: "",
      candidates: [],
      progress: 0,
      total: 2,
      resumeCount: 2,
      phase: "scoring",
      abortRequested: false,
      abortReason: null,
      runsCount: 3,
      files,
      fileNames: files.map((f) => f.name),
    });
    expect(buildRerunBatch({ rubricSnapshot: null } as Batch, files)).toMatchObject({ phase: "preparing", runsCount: 2 });
  });

  it.each<[string, Batch | null, unknown, string]>([
    ["no batch", null, resumeFiles(1), "rerun_missing_source_batch"],
    ["no file list", {} as Batch, undefined, "rerun_missing_selected_files"],
    ["an empty file list", {} as Batch, [], "rerun_missing_selected_files"],
  ])("fails for %s", (_, source, files, code) => {
    expect(() => buildRerunBatch(source, files as never)).toThrow(new Error(code));
  });
});

describe("the rerun request", () => {
  it.each<[string, (evaluation: Eval) => Partial<RerunPage>]>([
    ["the evaluation is not read yet", () => ({ evaluation: null })],
    ["the evaluation is archived", (e) => ({ evaluation: { ...e, status: "archived" } })],
    ["the evaluation is deleted", (e) => ({ evaluation: { ...e, deleted: true } })],
    ["the query names no batch", () => ({ rerunBatchId: null })],
    ["the batch was acted on already", () => ({ actedOn: new Set(["B00001"]) })],
    ["there are no files yet", () => ({})],
  ])("does nothing when %s", async (_, fields) => {
    const { shell, fake, deps } = startBatchTest();
    const evaluation = createEval();
    storeBatch([], { status: "aborted", fileNames: ["a.pdf"] });
    const before = fake.events.length;
    const { page, log } = rerunPage(evaluation, fields(evaluation));
    await handleRerunRequest(page, deps);
    expect([log, shell.calls, fake.events.length, batch().status]).toEqual([[], [], before, "aborted"]);
  });

  it("only removes the parameter for a batch that does not exist", async () => {
    const { shell, fake, deps } = startBatchTest();
    const { page, log } = rerunPage(createEval(), { rerunBatchId: "B00404", files: resumeFiles(2) });
    const stored = fake.storage.getItem(storageKeys.batches);
    await handleRerunRequest(page, deps);
    expect(log).toEqual(["remove param"]);
    expect([...page.actedOn]).toEqual(["B00404"]);
    expect(shell.calls).toEqual([]);
    expect(fake.storage.getItem(storageKeys.batches)).toBe(stored);
  });

  it("reruns an aborted batch against its own snapshot, without compiling", async () => {
    const shell = new FakeShell({ extract_pdf_text: () => "文本", score_resume: () => scoreAnswer() });
    const { events, deps } = startBatchTest(shell);
    const files = resumeFiles(3);
    const earlier = { name: "候选人01_后端", fileName: files[0]!.name, status: "error", error: "PDF 解析失败" } as Candidate;
    storeBatch(files, { status: "aborted", abortRequested: true, endStr: "08:30", candidates: [earlier], progress: 1 });
    const { page, log } = rerunPage(createEval());
    const rerun = handleRerunRequest(page, deps);

    // The run starts with no candidates; the earlier result waits beside it for its new one.
    expect(batch()).toMatchObject({ status: "running", phase: "scoring", runsCount: 2, abortRequested: false, candidates: [], progress: 0 });
    expect(batch().earlierCandidates).toEqual([earlier]);
    await rerun;
    await vi.waitUntil(() => batch().status === "done");
    expect(batch()).not.toHaveProperty("earlierCandidates");
    expect(batch().candidates.map((c) => c.status)).toEqual(["done", "done", "done"]);
    expect(shell.named("compile_rubric")).toEqual([]);
    const sent = shell.named("score_resume").map((c) => (c.args.request as { rubric_snapshot: unknown }).rubric_snapshot);
    expect(sent).toEqual([sampleSnapshot, sampleSnapshot, sampleSnapshot]);
    expect(batch()).toMatchObject({ rubricSnapshot: sampleSnapshot, progress: 3, endStr: "09:00" });
    expect(log).toEqual(["remove param", "batches tab", "navigate /batch/B00001?evalId=E00001"]);
    expect(events).toEqual([["batch_complete", { scored: 3 }]]);
  });

  it("sends the snapshot read back from storage exactly as it was frozen, also one whose rubric named no evaluation", async () => {
    const shell = new FakeShell({ extract_pdf_text: () => "文本", score_resume: () => scoreAnswer() });
    const { deps } = startBatchTest(shell);
    const frozen: Partial<RubricSnapshot> = { ...sampleSnapshot };
    delete frozen.evaluation_id;
    storeBatch(resumeFiles(1), { status: "aborted", rubricSnapshot: frozen as RubricSnapshot, rubricSnapshotHash: frozen.hash });
    // A reload: the batch is read from its stored text.
    initStore();
    await handleRerunRequest(rerunPage(createEval()).page, deps);
    await vi.waitUntil(() => batch().status === "done");
    const [sent] = shell.named("score_resume").map((c) => (c.args.request as { rubric_snapshot: unknown }).rubric_snapshot);
    expect(sent).toStrictEqual(frozen);
  });

  it("compiles a rubric for a batch that has none, scoring the page's files that the batch names", async () => {
    const shell = new FakeShell({
      compile_rubric: () => ({ final_rubric: { evaluation_id: "E00001", content: { dimensions: {} } } }),
      extract_pdf_text: () => "文本",
      score_resume: () => scoreAnswer(),
    });
    const { events, deps } = startBatchTest(shell);
    createEval();
    const pageFiles = resumeFiles(3);
    storeBatch([], { status: "aborted", rubricSnapshot: null, rubricSnapshotHash: null, fileNames: [pageFiles[2]!.name, pageFiles[0]!.name] });
    const { page } = rerunPage(getEval("E00001"), { files: pageFiles });
    await handleRerunRequest(page, deps);
    await vi.waitUntil(() => batch().status === "done");

    expect(batch().rubricSnapshot).toMatchObject({ snapshot_id: "B00001-rubric-v1", content: { dimensions: {} } });
    expect(batch().rubricSnapshotHash).toBe(batch().rubricSnapshot!.hash);
    expect(batch().fileNames).toEqual([pageFiles[0]!.name, pageFiles[2]!.name]);
    expect(events.map(([name]) => name)).toEqual(["batch_complete"]);
  });
});

describe("a rerun at a full storage", () => {
  it("leaves the batch as it was, on the evaluation page, and says so", async () => {
    const shell = new FakeShell({ extract_pdf_text: () => "文本", score_resume: () => scoreAnswer() });
    const { fake, tell, deps } = startBatchTest(shell);
    const files = resumeFiles(2);
    // The reset frees the room of one result, less than the room a run keeps for its end.
    const failed = { name: "李娜", fileName: "李娜.pdf", filePath: "/r/李娜.pdf", status: "error", error: "PDF 解析失败" };
    storeBatch(files, { status: "aborted", endStr: "08:30", candidates: [failed as never], progress: 1 });
    const { page, log } = rerunPage(createEval());
    fake.storage.leaveRoom(0);
    const stored = fake.storage.snapshot();
    await handleRerunRequest(page, deps);

    expect(fake.storage.snapshot()).toEqual(stored);
    expect(batch()).toMatchObject({ status: "aborted", endStr: "08:30", runsCount: 1 });
    expect(log).toEqual(["remove param", "batches tab"]);
    expect(shell.calls).toEqual([]);
    expect(tell.mock.calls).toEqual([[{ key: "errors.storage.batch_rerun", vars: { batchId: "B00001" } }]]);
  });
});

describe("a rerun that fills the storage", () => {
  it("keeps each earlier result until its new one is stored, and says that what was not replaced is kept", async () => {
    const { shell, fake, tell, deps } = startBatchTest();
    const files = resumeFiles(5);
    const earlier = files.map((file) => candidateOf(file, 50));
    storeBatch(files, { status: "aborted", abortRequested: true, endStr: "08:30", candidates: earlier, progress: 5 });
    const { page } = rerunPage(createEval());
    await handleRerunRequest(page, deps);
    // Room beyond the rerun's reset for results of the size the batch held, not for longer ones.
    fake.storage.leaveRoom(200);
    await answerExtractions(shell);
    const [first, second, third] = shell.waiting("score_resume");
    first!.answer(scoreAnswer(90));
    await settle();
    second!.answer({ ...scoreAnswer(91), summary: "评价很长。".repeat(200) });
    await settle();
    third!.answer({ ...scoreAnswer(92), summary: "评价很长。".repeat(200) });
    await settle();
    await answerExtractions(shell);
    await vi.waitUntil(() => batch().status === "aborted");

    const stored = (JSON.parse(fake.storage.getItem(storageKeys.batches)!) as Batch[])[0]!;
    expect(stored).not.toHaveProperty("earlierCandidates");
    expect(stored).toMatchObject({ status: "aborted", progress: 5, total: 5 });
    // Every file has a result: the one stored anew, and the earlier one of each of the others.
    const byFile = new Map(stored.candidates.map((c) => [c.fileName, c.total]));
    expect([...byFile.keys()].sort()).toEqual(files.map((f) => f.name).sort());
    expect(byFile.get(scoredName(first!))).toBe(90);
    expect([...byFile.values()].filter((total) => total === 50)).toHaveLength(4);
    expect(tell.mock.calls).toEqual([[{ key: "errors.storage.rerun_stopped", vars: { batchId: "B00001", lost: 2, left: 2 } }]]);
  });
});

describe("a runner of an earlier run", () => {
  it("stores nothing into a rerun that began while its calls were under way, and leaves the end to the rerun", async () => {
    const { shell, events, deps } = startBatchTest();
    const files = resumeFiles(3);
    storeBatch(files);
    const firstRun = runBatch("B00001", files, sampleSnapshot, deps);
    await settle();
    await answerExtractions(shell);
    const earlier = shell.waiting("score_resume");

    updateBatch("B00001", { status: "aborted", abortRequested: true });
    await startRerun("B00001", files, batch(), { showBatchesTab: () => {}, navigate: () => {} }, deps);
    await settle();
    for (const call of earlier) call.answer(scoreAnswer(11));
    await firstRun;
    expect(batch()).toMatchObject({ status: "running", candidates: [], runsCount: 2 });

    await answerExtractions(shell);
    for (const call of shell.waiting("score_resume")) call.answer(scoreAnswer(99));
    await vi.waitUntil(() => batch().status === "done");
    expect(batch().candidates.map((c) => c.total)).toEqual([99, 99, 99]);
    expect(shell.named("score_resume").map(scoredName)).toHaveLength(6);
    expect(events).toEqual([["batch_complete", { scored: 3 }]]);
  });
});
