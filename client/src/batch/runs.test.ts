// One run writes a batch at a time: what the user does while a batch is under way (clearing all
// data, aborting and running it again, deleting) never lets an older run or launch write into it.
// The service's calls wait until the test answers them, in whatever order a case needs.
import { afterEach, describe, expect, it, vi } from "vitest";
import { abortBatch, pauseBatch } from "../pages/batch/batchControls";
import { clearAllData } from "../pages/settings/dataManagement";
import type { Batch, ResumeFile } from "../store/records";
import { batchReservePrefix, createEval, getBatch, getEval, hardDeleteEval, updateEval } from "../store/store";
import { FakeShell, scoreAnswer, type PendingCall } from "./fakes";
import { launchBatch, type LaunchPage } from "./launch";
import { startRerun } from "./rerun";
import { settle, startBatchTest, type BatchTest } from "./testBatch";

afterEach(() => {
  vi.useRealTimers();
});

function files(folder: string, names: string[]): ResumeFile[] {
  return names.map((name) => ({ name: `${name}.pdf`, path: `/${folder}/${name}.pdf`, size: 30_000, charEstimate: 3_750 }));
}

const cleared = files("旧", ["陈静", "杨磊", "赵敏", "孙丽", "周杰"]);
const fresh = files("新", ["王芳", "刘洋"]);

/** A compiled rubric whose one dimension names the job description it was compiled from. */
function rubricFor(jd: string) {
  return { final_rubric: { evaluation_id: "E00001", content: { dimensions: { hard: [{ id: "hard.jd", name_internal: jd }] } } }, classification: null };
}

/** The evaluation page of E00001 with every one of the files chosen, and its job description stored. */
function pageFor(chosen: ResumeFile[], jd: string): LaunchPage {
  let launching = false;
  return {
    evalId: "E00001",
    files: chosen,
    checkedByName: Object.fromEntries(chosen.map((file) => [file.name, true])),
    name: "后端",
    jd,
    prefs: [],
    redlines: [],
    folderPath: `/${chosen[0]!.path.split("/")[1]}`,
    isLaunching: () => launching,
    setLaunching: (on) => {
      launching = on;
    },
    closeLaunchDialog: () => {},
    showBatchesTab: () => {},
    saveEvalForm: () => void updateEval("E00001", { jd }),
    refreshBatches: () => {},
  };
}

interface Scene extends BatchTest {
  /** The calls of a command that wait, made for the files (by path or file name) of a folder. */
  waiting(name: string, folder?: string): PendingCall[];
  /** Answers every waiting text extraction, then lets the workers go on. */
  readAll(folder?: string): Promise<void>;
  /** Answers every waiting scoring call, then lets the workers go on. */
  scoreAll(folder?: string): Promise<void>;
  /** Answers the index-th compile call (an Error fails it) and waits for its launch or rerun to go on. */
  compile(index: number, answer: unknown): Promise<void>;
  /** Evaluation E00001 with its job description, and a batch of the files launched from its page, up to its compile. */
  launch(chosen: ResumeFile[], jd?: string): Promise<void>;
  rerun(): Promise<void>;
  clear(): void;
  /** The scoring calls made for files of the folder. */
  scored(folder: string): string[];
  read(folder: string): string[];
}

function scene(): Scene {
  const test = startBatchTest(new FakeShell());
  const { shell } = test;
  // What each compile call's launch or rerun does once the call is answered.
  const continuations = new Map<PendingCall, Promise<void>>();
  const started = async (start: () => Promise<void>) => {
    const before = shell.named("compile_rubric").length;
    const continuation = start();
    await settle();
    const call = shell.named("compile_rubric")[before];
    if (call) continuations.set(call, continuation);
  };
  // A scoring call names only the file; its folder is found from the files of this test.
  const byName = new Map([...cleared, ...fresh].map((file) => [file.name, file.path]));
  const pathOf = (call: PendingCall) =>
    call.name === "score_resume" ? (byName.get((call.args.request as { resume_filename: string }).resume_filename) ?? "") : String(call.args.filePath);
  const inFolder = (call: PendingCall, folder?: string) => folder === undefined || pathOf(call).startsWith(`/${folder}/`);
  const waiting = (name: string, folder?: string) => shell.waiting(name).filter((call) => inFolder(call, folder));
  return {
    ...test,
    waiting,
    async readAll(folder) {
      for (const call of waiting("extract_pdf_text", folder)) call.answer(`简历 ${String(call.args.filePath)}`);
      await settle();
    },
    async scoreAll(folder) {
      for (const call of waiting("score_resume", folder)) call.answer(scoreAnswer(60));
      await settle();
    },
    async compile(index, answer) {
      const call = shell.named("compile_rubric")[index]!;
      if (answer instanceof Error) call.fail(answer.message);
      else call.answer(answer);
      await continuations.get(call);
      await settle();
    },
    async launch(chosen, jd = "Go 后端") {
      if (!getEval("E00001")) createEval();
      // The launch goes on once its rubric is answered; the page does not wait for it either.
      await started(() => launchBatch(pageFor(chosen, jd), test.deps));
    },
    async rerun() {
      const batch = getBatch("B00001")!;
      await started(() => startRerun("B00001", batch.files, batch, { showBatchesTab: () => {}, navigate: () => {} }, test.deps));
    },
    clear: () => clearAllData(() => {}),
    scored: (folder) => shell.named("score_resume").filter((call) => inFolder(call, folder)).map(pathOf),
    read: (folder) => shell.named("extract_pdf_text").filter((call) => inFolder(call, folder)).map(pathOf),
  };
}

function stored(): Batch {
  return getBatch("B00001")!;
}

describe("after a clear of all data, nothing of the cleared data is sent or stored", () => {
  // Each case stops the cleared batch somewhere in its life, then a new evaluation and a batch of
  // two other resumes take the ids E00001 and B00001 again.
  it.each<[string, (s: Scene) => Promise<void>, (s: Scene) => Promise<void>]>([
    [
      "while three scoring calls are out",
      async (s) => {
        await s.launch(cleared);
        await s.compile(0, rubricFor("Go 后端"));
        await s.readAll("旧");
        expect(s.waiting("score_resume", "旧")).toHaveLength(3);
      },
      (s) => s.scoreAll("旧"),
    ],
    [
      "while the launch waits for its rubric",
      (s) => s.launch(cleared),
      (s) => s.compile(0, rubricFor("被清除的评测")),
    ],
    [
      "while the launch waits for its rubric, which then fails",
      (s) => s.launch(cleared),
      (s) => s.compile(0, new Error("http_error:503")),
    ],
    [
      "while it is paused, with three files held at the pause",
      async (s) => {
        await s.launch(cleared);
        await s.compile(0, rubricFor("Go 后端"));
        await s.readAll("旧");
        pauseBatch("B00001", 0);
        await s.scoreAll("旧");
        expect(stored().status).toBe("paused");
      },
      // The held workers look at the batch again after their pause.
      () => vi.advanceTimersByTimeAsync(2_000).then(() => undefined),
    ],
    [
      "while three texts are being read",
      async (s) => {
        await s.launch(cleared);
        await s.compile(0, rubricFor("Go 后端"));
        expect(s.waiting("extract_pdf_text", "旧")).toHaveLength(3);
      },
      (s) => s.readAll("旧"),
    ],
  ])("%s", async (_, underWay, lateAnswers) => {
    const s = scene();
    await underWay(s);
    const readBefore = s.read("旧").length;
    const scoredBefore = s.scored("旧").length;
    s.clear();

    await s.launch(fresh, "数据工程");
    const newCompile = s.shell.named("compile_rubric").length - 1;
    // The late answers of the cleared run come both before and after the new batch's rubric.
    await lateAnswers(s);
    await s.compile(newCompile, rubricFor("数据工程"));
    await lateAnswers(s);
    expect(stored().status).toBe("running");
    expect(s.fake.storage.getItem(`${batchReservePrefix}B00001`)).not.toBeNull();
    await s.readAll("新");
    await lateAnswers(s);
    await s.scoreAll("新");
    await vi.waitUntil(() => stored().status === "done");

    expect(s.read("旧")).toHaveLength(readBefore);
    expect(s.scored("旧")).toHaveLength(scoredBefore);
    expect(stored()).toMatchObject({ progress: 2, total: 2, evalId: "E00001" });
    expect(stored().abortReason).toBeUndefined();
    expect(stored().candidates.map((c) => c.fileName).sort()).toEqual(fresh.map((f) => f.name).sort());
    expect(stored().rubricSnapshot?.content).toEqual(rubricFor("数据工程").final_rubric.content);
    expect(getEval("E00001")!.finalRubric).toEqual(rubricFor("数据工程").final_rubric);
    expect(s.fake.storage.getItem(`${batchReservePrefix}B00001`)).toBeNull();
  });
});

describe("an older launch of a batch that was aborted and run again", () => {
  it.each<[string, "launch first" | "rerun first", unknown]>([
    ["the launch's rubric comes first", "launch first", rubricFor("Go 后端")],
    ["the rerun's rubric comes first", "rerun first", rubricFor("Go 后端")],
    ["the launch's compile fails", "launch first", new Error("http_error:503")],
    ["the launch's compile fails after the rerun's rubric", "rerun first", new Error("http_error:503")],
  ])("starts no worker and ends nothing: %s", async (_, order, launchAnswer) => {
    const s = scene();
    const three = cleared.slice(0, 3);
    await s.launch(three, "Go 后端");
    // The recruiter changes the job description, aborts the launch and runs the batch again.
    updateEval("E00001", { jd: "Go 与 Rust 后端" });
    abortBatch("B00001", 0, 3);
    await s.rerun();
    expect(s.shell.named("compile_rubric")[1]?.args.request).toMatchObject({ jd_text: "Go 与 Rust 后端" });
    if (order === "launch first") await s.compile(0, launchAnswer);
    await s.compile(1, rubricFor("Go 与 Rust 后端"));
    if (order === "rerun first") await s.compile(0, launchAnswer);

    await s.readAll();
    const scoring = s.waiting("score_resume");
    expect(scoring).toHaveLength(3);
    for (const call of scoring) expect((call.args.request as { rubric_snapshot: unknown }).rubric_snapshot).toEqual(stored().rubricSnapshot);
    expect(stored().rubricSnapshot?.content).toEqual(rubricFor("Go 与 Rust 后端").final_rubric.content);
    expect(getEval("E00001")!.finalRubric).toEqual(rubricFor("Go 与 Rust 后端").final_rubric);

    // Done only once its last call is back; its room for the end is kept until then.
    scoring[0]!.answer(scoreAnswer(70));
    scoring[1]!.answer(scoreAnswer(71));
    await settle();
    expect(stored()).toMatchObject({ status: "running", progress: 2 });
    expect(s.fake.storage.getItem(`${batchReservePrefix}B00001`)).not.toBeNull();
    scoring[2]!.answer(scoreAnswer(72));
    await vi.waitUntil(() => stored().status === "done");
    expect(stored()).toMatchObject({ progress: 3, total: 3, runsCount: 2, abortReason: null });
    expect(s.shell.named("score_resume")).toHaveLength(3);
    // The launch that the rerun took over sends nothing; a rerun sends no launch events of its own.
    expect(s.events.map(([event]) => event)).toEqual(["batch_complete"]);
  });

  it("leaves one runner after two reruns in a row", async () => {
    const s = scene();
    const three = cleared.slice(0, 3);
    await s.launch(three);
    abortBatch("B00001", 0, 3);
    await s.rerun();
    abortBatch("B00001", 0, 3);
    await s.rerun();
    for (const index of [0, 1, 2]) await s.compile(index, rubricFor("Go 后端"));
    await s.readAll();
    expect(s.waiting("score_resume")).toHaveLength(3);
    await s.scoreAll();
    await vi.waitUntil(() => stored().status === "done");
    expect(stored()).toMatchObject({ progress: 3, runsCount: 3 });
    expect(s.shell.named("extract_pdf_text")).toHaveLength(3);
    expect(s.shell.named("score_resume")).toHaveLength(3);
  });
});

describe("a run that is stopped while a file's text is being read", () => {
  it.each<[string, (s: Scene) => void]>([
    ["by an abort", () => abortBatch("B00001", 0, 3)],
    ["by the deletion of its evaluation", () => hardDeleteEval("E00001")],
    ["by a clear of all data", (s) => s.clear()],
  ])("sends no file for scoring %s", async (_, stop) => {
    const s = scene();
    await s.launch(cleared.slice(0, 3));
    await s.compile(0, rubricFor("Go 后端"));
    expect(s.waiting("extract_pdf_text")).toHaveLength(3);
    stop(s);
    await s.readAll();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(s.shell.named("score_resume")).toEqual([]);
    expect(s.shell.named("extract_pdf_text")).toHaveLength(3);
  });
});
