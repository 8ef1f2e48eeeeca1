// Launching a batch from the evaluation page: the batch record, the rubric compiled and frozen
// into it, then the runner. The page passes its state and callbacks; it only wires them.
import { describeError } from "../errors/describeError";
import { invokeCommand, type CompileRubricRequest, type HrPreferenceWire } from "../platform";
import type { Batch, Eval, HrPreference, ResumeFile, RubricSnapshot } from "../store/records";
import { isStorageFull } from "../store/storageFull";
import { createBatch, getEval, removeLaunchDraft, updateEval } from "../store/store";
import { defaultWeight, preferenceWeight } from "../store/values";
import {
  runBatch,
  stopForFullStorage,
  storeRunEnd,
  updateBatch,
  withDefaults,
  type CommandCaller,
  type Deps,
  type RunnerDeps,
} from "./runner";
import { beginRun, endRun, isCurrentRun, type Run } from "./runs";
import { freezeRubricSnapshot } from "./snapshot";
import { formatDate, formatTime } from "./time";

/** What the evaluation page gives a launch: its fields as shown, its choice of files, and callbacks. */
export interface LaunchPage {
  evalId: string;
  /** The evaluation's file list, in its order, and the launch dialog's choice by file name. */
  files: readonly ResumeFile[];
  checkedByName: Readonly<Record<string, boolean>>;
  name: string;
  jd: string;
  prefs: readonly HrPreference[];
  redlines: readonly string[];
  folderPath: string;
  isLaunching(): boolean;
  setLaunching(on: boolean): void;
  closeLaunchDialog(): void;
  showBatchesTab(): void;
  /** Stores the page's form on the evaluation, so that the compile reads what the page shows. */
  saveEvalForm(): void;
  refreshBatches(): void;
}

/** Red lines as they are sent and frozen: empty ones are dropped. */
export function nonEmptyLines(lines: unknown): string[] {
  return Array.isArray(lines) ? lines.filter((line): line is string => typeof line === "string" && line !== "") : [];
}

/**
 * A stored preference as the form shows it: the evaluation page writes back the entries the user
 * did not edit as they were stored, so an entry that is a text, or whose weight is a text, is
 * compiled as the form reads it.
 */
function preferenceWire(pref: unknown): HrPreferenceWire {
  if (typeof pref === "string") return { text: pref, weight: defaultWeight };
  const { text, weight } = (typeof pref === "object" && pref !== null ? pref : {}) as { text?: unknown; weight?: unknown };
  // eslint-disable-next-line @typescript-eslint/no-base-to-string -- whatever a stored entry holds is sent as text
  return { text: text === undefined || text === null ? "" : String(text), weight: preferenceWeight(weight) };
}

/** The compile request of a stored evaluation: its id, job description, preferences and red lines. */
export function compileRequest(evaluation: Eval): CompileRubricRequest {
  return {
    evaluation_id: evaluation.id,
    jd_text: typeof evaluation.jd === "string" ? evaluation.jd : "",
    hr_preferences: Array.isArray(evaluation.prefs) ? evaluation.prefs.map(preferenceWire) : [],
    red_lines: nonEmptyLines(evaluation.redlines),
  };
}

/**
 * Has the service compile the stored evaluation; the result is kept on it. Answers the final
 * rubric. The answer is kept only on the evaluation it was asked for, and only while `wanted`
 * holds: after a clear a new evaluation may have the same id, and a launch that a rerun took over
 * keeps nothing.
 */
export async function compileRubric(
  evalId: string,
  invoke: CommandCaller = invokeCommand,
  wanted: () => boolean = () => true,
): Promise<unknown> {
  const evaluation = getEval(evalId);
  if (!evaluation) throw new Error("eval_not_found");
  const answer = await invoke("compile_rubric", { request: compileRequest(evaluation) });
  const { final_rubric: finalRubric, classification } = (typeof answer === "object" && answer !== null ? answer : {}) as {
    final_rubric?: Eval["finalRubric"];
    classification?: Eval["rubricClassification"];
  };
  if (getEval(evalId) === evaluation && wanted()) {
    updateEval(evalId, { finalRubric, rubricClassification: classification, rubricCompiledAt: new Date().toISOString() });
  }
  return finalRubric;
}

export async function compileAndFreeze(
  evalId: string,
  batchId: string,
  invoke: CommandCaller = invokeCommand,
  wanted: () => boolean = () => true,
): Promise<RubricSnapshot> {
  return freezeRubricSnapshot(await compileRubric(evalId, invoke, wanted), batchId);
}

/**
 * Marks a batch whose rubric could not be compiled, frozen or kept (the compile's outcome is
 * stored on the evaluation); no runner starts for it. A full storage ends it as a run that the
 * storage stopped, and the user is told.
 */
function abortForRubric(batchId: string, error: unknown, fileCount: number, deps: Deps): void {
  if (isStorageFull(error)) {
    stopForFullStorage(batchId, 0, fileCount, deps);
    return;
  }
  const abortReason = deps.t("eval.rubric_fail", { error: describeError(error, deps.t) });
  if (!storeRunEnd(batchId, { status: "aborted", endStr: formatTime(), abortReason })) {
    deps.tell({ key: "errors.storage.batch_status", vars: { batchId } });
  }
}

/** Keeps the frozen rubric on the batch; a full storage ends the batch before any file is scored. */
function storeSnapshot(batchId: string, snapshot: RubricSnapshot, fileCount: number, deps: Deps): boolean {
  try {
    updateBatch(batchId, { rubricSnapshot: snapshot, rubricSnapshotHash: snapshot.hash });
    return true;
  } catch (error) {
    if (!isStorageFull(error)) throw error;
    stopForFullStorage(batchId, 0, fileCount, deps);
    return false;
  }
}

/**
 * Compiles the evaluation as stored now, freezes the rubric for the run's batch and keeps it on
 * the batch; `frozen` runs once the rubric is frozen. Answers the snapshot, or null when the run
 * is over: its rubric could not be compiled, frozen or kept (the batch then ends aborted), or,
 * while the compile was out, a rerun of the batch or a clear retired the run, whose success or
 * failure is then dropped unwritten.
 */
export async function freezeForRun(
  run: Run,
  evalId: string,
  fileCount: number,
  deps: Deps,
  frozen: () => void = () => {},
): Promise<RubricSnapshot | null> {
  let snapshot: RubricSnapshot;
  try {
    snapshot = await compileAndFreeze(evalId, run.batchId, deps.invoke, () => isCurrentRun(run));
  } catch (error) {
    if (!isCurrentRun(run)) return null;
    endRun(run);
    abortForRubric(run.batchId, error, fileCount, deps);
    return null;
  }
  if (!isCurrentRun(run)) return null;
  frozen();
  if (storeSnapshot(run.batchId, snapshot, fileCount, deps)) return snapshot;
  endRun(run);
  return null;
}

function newBatch(id: string, page: LaunchPage, chosen: ResumeFile[], deps: RunnerDeps, started: Date): Batch {
  return {
    id,
    evalId: page.evalId,
    evalName: page.name || deps.t("common.unnamed_eval"),
    status: "running",
    dateStr: formatDate(started),
    timeStr: formatTime(started),
    endStr: "",
    resumeCount: chosen.length,
    candidates: [],
    progress: 0,
    total: chosen.length,
    phase: "preparing",
    runsCount: 1,
    jdSnapshot: page.jd,
    prefsSnapshot: page.prefs.map((pref) => ({ ...pref })),
    redlinesSnapshot: nonEmptyLines(page.redlines),
    folderSnapshot: page.folderPath,
    fileNames: chosen.map((file) => file.name),
    files: chosen,
    rubricSnapshot: null,
    rubricSnapshotHash: null,
  };
}

/**
 * The evaluation page's launch: stores the page's form and a new batch, compiles and freezes its
 * rubric and starts the runner without waiting for it. The compile reads the stored evaluation,
 * so the form is stored first. When the storage refuses the form or the batch, the launch is
 * refused as a whole: the user is told, no id is used, and the dialog stays open with its choice.
 */
export async function launchBatch(page: LaunchPage, runnerDeps: RunnerDeps): Promise<void> {
  if (page.isLaunching()) return;
  const chosen = page.files.filter((file) => page.checkedByName[file.name] === true);
  if (chosen.length === 0) return;
  const deps = withDefaults(runnerDeps);
  page.setLaunching(true);
  try {
    let batchId: string;
    try {
      page.saveEvalForm();
      batchId = createBatch((id) => newBatch(id, page, chosen, deps, new Date())).id;
    } catch (error) {
      if (!isStorageFull(error)) throw error;
      deps.tell({ key: "errors.storage.batch_launch" });
      return;
    }
    // From here on the batch is this launch's run until a rerun or a clear retires it.
    const run = beginRun(batchId);
    removeLaunchDraft(page.evalId);
    page.closeLaunchDialog();
    page.showBatchesTab();
    page.refreshBatches();

    const snapshot = await freezeForRun(run, page.evalId, chosen.length, deps, () =>
      deps.track("rubric_compile", {
        preference_count: page.prefs.length,
        redline_count: nonEmptyLines(page.redlines).length,
      }),
    );
    page.refreshBatches();
    if (!snapshot) return;
    deps.track("batch_launch", { resume_count: chosen.length });
    void runBatch(batchId, chosen, snapshot, deps, run);
  } finally {
    page.setLaunching(false);
  }
}
