// The batch runner: scores the chosen resumes of one run, up to three at a time, following the
// batch record for pause and abort. The batch page changes only the record; the runner reads it
// afresh after every wait and changes and saves it without a wait in between, so neither side
// loses the other's changes.
import { describeError } from "../errors/describeError";
import type { TFunction } from "../i18n";
import { invokeCommand } from "../platform";
import type { ScoreRequest } from "../platform";
import type { Batch, Candidate, CandidateDone, CandidateFailed, ResumeFile, RubricSnapshot } from "../store/records";
import { isStorageFull, tellStorageFull, type NotSaved } from "../store/storageFull";
import { endBatch, getBatch, loadBatches, saveBatches } from "../store/store";
import { recordsOf, textOf } from "../store/values";
import { track as trackEvent } from "../telemetry/tracker";
import { beginRun, endRun, isCurrentRun, type Run } from "./runs";
import { formatTime } from "./time";

/** Calls one native command by name; the platform module's `invokeCommand` outside tests. */
export type CommandCaller = (name: string, args: Record<string, unknown>) => Promise<unknown>;

export interface RunnerDeps {
  /** The translation of the moment the run starts: stored failure texts keep that language. */
  t: TFunction;
  invoke?: CommandCaller;
  track?: (event: string, props?: Record<string, unknown>) => void;
  /** Tells the user what a full storage kept from being saved; the frame's notice by default. */
  tell?: (what: NotSaved) => void;
}

export type Deps = Required<RunnerDeps>;

export const maxWorkers = 3;
export const pauseCheckMs = 500;

export function withDefaults(deps: RunnerDeps): Deps {
  return { invoke: invokeCommand, track: trackEvent, tell: tellStorageFull, ...deps };
}

/**
 * Copies the patch onto the cached batch and saves the list; null, writing nothing, when it is
 * gone. A refused write leaves the batch as stored and throws a StorageFullError.
 */
export function updateBatch(batchId: string, patch: Partial<Batch>): Batch | null {
  const batch = getBatch(batchId);
  if (!batch) return null;
  Object.assign(batch, patch);
  saveBatches(loadBatches());
  return batch;
}

/**
 * Stores the end of a run in the room kept for it (see `createBatch`). When the patch does not
 * fit even so (a reason longer than the room, or Chinese in it that makes the web view count a
 * list of Latin letters two bytes a character), the batch is stored with the bare end, its
 * status and end time, which the room always holds. Answers whether the end was stored; a batch
 * that is gone has nothing left to end.
 */
export function storeRunEnd(batchId: string, patch: Partial<Batch>): boolean {
  for (const attempt of [patch, { status: patch.status, endStr: patch.endStr }]) {
    try {
      endBatch(batchId, attempt);
      return true;
    } catch (error) {
      if (!isStorageFull(error)) throw error;
    }
  }
  return false;
}

/**
 * Ends a run that the full storage stopped: aborted, with a reason that says so, and the user is
 * told how many answers could not be stored and how many resumes were not scored, and, for a
 * rerun, that the results those files had before are kept.
 */
export function stopForFullStorage(batchId: string, lost: number, left: number, deps: Deps): void {
  // A rerun keeps the earlier result of every file whose new one it could not store.
  const rerun = "earlierCandidates" in (getBatch(batchId) ?? {});
  const ended = storeRunEnd(batchId, { status: "aborted", endStr: formatTime(), abortReason: deps.t("eval.storage_full_abort") });
  const stopped = rerun ? "errors.storage.rerun_stopped" : "errors.storage.batch_stopped";
  deps.tell(ended ? { key: stopped, vars: { batchId, lost, left } } : { key: "errors.storage.batch_status", vars: { batchId } });
}

interface RunState {
  batchId: string;
  files: readonly ResumeFile[];
  snapshot: RubricSnapshot;
  /** The run this runner works for; once a rerun or a clear has retired it, it writes nothing. */
  run: Run;
  next: number;
  stop: boolean;
  /** A result could not be stored for lack of room: no new call goes out. */
  storageFull: boolean;
  /** Answers of this run that the full storage refused. */
  lost: number;
  /** Files of this run that were scored, or skipped as scored before. */
  handled: number;
  /** A failure that is not a full storage; the run's promise rejects with it. */
  failure: Error | null;
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

/** The batch's candidates; an entry that is no record (a hand edit) holds none and is passed over. */
function candidatesOf(batch: Batch): Candidate[] {
  return recordsOf(batch.candidates) as unknown as Candidate[];
}

/** Whether the batch has ended, by an abort or by whatever else wrote its end. */
function hasEnded(batch: Batch): boolean {
  return batch.abortRequested === true || batch.status === "aborted" || batch.status === "done";
}

/**
 * The batch as this run may still write into it, or null after setting the stop flag: when a
 * later run or a clear has retired the run, the batch is gone, or it has ended.
 */
function writableBatch(state: RunState): Batch | null {
  const batch = isCurrentRun(state.run) ? getBatch(state.batchId) : null;
  if (!batch || hasEnded(batch)) {
    state.stop = true;
    return null;
  }
  return batch;
}

/** As `writableBatch`, for taking up more work: null too once this run has stopped. */
function ownBatch(state: RunState): Batch | null {
  return state.stop ? null : writableBatch(state);
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function candidateName(fileName: unknown): string {
  return textOf(fileName).replace(/\.pdf$/i, "");
}

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.map(String) : [];
}

/** A done candidate from a score answer; an answer that cannot be read fails like the service's own. */
function doneCandidate(file: ResumeFile, text: string, answer: unknown): CandidateDone {
  const result = (typeof answer === "object" && answer !== null ? answer : {}) as Record<string, unknown>;
  const { total_score: total, hard_total: hardTotal, soft_total: softTotal } = result;
  if (typeof total !== "number" || typeof hardTotal !== "number" || typeof softTotal !== "number") {
    throw new Error("parse_error:the score answer has no scores");
  }
  return {
    name: candidateName(file.name),
    fileName: file.name,
    filePath: file.path,
    fileSize: file.size || 0,
    charCount: text.length,
    status: "done",
    total,
    hardTotal,
    softTotal,
    dimensions: Array.isArray(result.dimensions) ? (result.dimensions as CandidateDone["dimensions"]) : [],
    summary: typeof result.summary === "string" ? result.summary : "",
    pros: textList(result.pros),
    cons: textList(result.cons),
    redLineTriggered: typeof result.red_line_triggered === "boolean" ? result.red_line_triggered : false,
    redLineReason: typeof result.red_line_reason === "string" ? result.red_line_reason : null,
  };
}

function failedCandidate(file: ResumeFile, error: string): CandidateFailed {
  return {
    name: candidateName(file.name),
    fileName: file.name,
    filePath: file.path,
    status: "error",
    error,
    total: 0,
    hardTotal: 0,
    softTotal: 0,
    dimensions: [],
  };
}

/**
 * Extracts and scores one resume; a failure of either call becomes the file's error candidate.
 * Null when the run stopped during the extraction (an abort, a rerun or a clear, or the storage
 * filled up): the resume is not sent for scoring.
 */
async function scoreFile(state: RunState, file: ResumeFile, deps: Deps): Promise<Candidate | null> {
  const { snapshot } = state;
  try {
    const text = await deps.invoke("extract_pdf_text", { filePath: file.path });
    if (state.storageFull || !ownBatch(state)) return null;
    if (typeof text !== "string") throw new Error("parse_error:the extracted text is not a text");
    const request: ScoreRequest = { resume_text: text, resume_filename: file.name, rubric_snapshot: snapshot };
    const answer = await deps.invoke("score_resume", { request });
    return doneCandidate(file, text, answer);
  } catch (error) {
    return failedCandidate(file, describeError(error, deps.t));
  }
}

/**
 * Stores the candidate in place of the one of the same file, or at the end; dropped once the
 * batch has ended or the run is retired. When the storage refuses it, the run stops taking files;
 * the answers of calls already under way are still stored where they fit.
 */
function storeCandidate(state: RunState, candidate: Candidate): void {
  const batch = writableBatch(state);
  if (!batch) return;
  const candidates = [...candidatesOf(batch)];
  const index = candidates.findIndex((c) => c.fileName === candidate.fileName);
  if (index >= 0) candidates[index] = candidate;
  else candidates.push(candidate);
  const patch: Partial<Batch> = { candidates, progress: candidates.length };
  // A rerun's new result takes the place of the file's earlier one, in the same write.
  if ("earlierCandidates" in batch) {
    patch.earlierCandidates = (recordsOf(batch.earlierCandidates) as unknown as Candidate[]).filter((c) => c.fileName !== candidate.fileName);
  }
  try {
    updateBatch(state.batchId, patch);
  } catch (error) {
    if (!isStorageFull(error)) throw error;
    state.lost += 1;
    stopForLackOfRoom(state);
  }
}

function stopForLackOfRoom(state: RunState): void {
  state.storageFull = true;
  state.stop = true;
}

async function handleFile(state: RunState, file: ResumeFile, deps: Deps): Promise<void> {
  // The index was taken before this gate: a paused worker holds its file until the resume.
  let batch = ownBatch(state);
  while (batch?.status === "paused") {
    await delay(pauseCheckMs);
    batch = ownBatch(state);
  }
  if (!batch) return;
  if (candidatesOf(batch).some((c) => c.fileName === file.name && c.status === "done")) {
    state.handled += 1;
    return;
  }
  if (batch.phase === "preparing") {
    try {
      updateBatch(state.batchId, { phase: "scoring" });
    } catch (error) {
      if (!isStorageFull(error)) throw error;
      stopForLackOfRoom(state);
      return;
    }
  }
  const candidate = await scoreFile(state, file, deps);
  if (!candidate) return;
  state.handled += 1;
  storeCandidate(state, candidate);
}

async function worker(state: RunState, deps: Deps): Promise<void> {
  try {
    while (ownBatch(state)) {
      const index = state.next;
      state.next += 1;
      const file = state.files[index];
      if (!file) return;
      await handleFile(state, file, deps);
    }
  } catch (error) {
    // A failure no file accounts for (not a full storage): every worker of the run stops.
    state.failure ??= asError(error);
    state.stop = true;
  }
}

function finishRun(state: RunState, deps: Deps): void {
  // Retired: a later run, or a new batch under the same id after a clear, writes its own end.
  if (!isCurrentRun(state.run)) return;
  endRun(state.run);
  // Gone: nothing to write.
  if (!getBatch(state.batchId)) return;
  const endStr = formatTime();
  if (state.storageFull) {
    stopForFullStorage(state.batchId, state.lost, state.files.length - state.handled, deps);
  } else if (state.failure) {
    storeRunEnd(state.batchId, { status: "aborted", endStr, abortReason: describeError(state.failure, deps.t) });
  } else if (!storeRunEnd(state.batchId, { status: state.stop ? "aborted" : "done", endStr })) {
    deps.tell({ key: "errors.storage.batch_status", vars: { batchId: state.batchId } });
  } else if (!state.stop) {
    deps.track("batch_complete", { scored: state.files.length });
  }
}

/**
 * Scores the files into the batch with up to three workers and ends the batch "done" or
 * "aborted", for the run that its launch or rerun began (a new one, which takes the batch over,
 * when none is given). Started without being waited for. The run stops once its batch has ended,
 * is gone, or a later run or a clear has retired it; nothing of a retired run is stored. A full
 * storage stops the run at the first result it refuses: the batch ends aborted with a reason that
 * says so, and the user is told. Any other failure of a store write stops it too, and the returned
 * promise rejects with it, so that the global error hooks report it.
 */
export async function runBatch(
  batchId: string,
  files: readonly ResumeFile[],
  snapshot: RubricSnapshot,
  runnerDeps: RunnerDeps,
  run: Run = beginRun(batchId),
): Promise<void> {
  const deps = withDefaults(runnerDeps);
  const state: RunState = {
    batchId,
    files,
    snapshot,
    run,
    next: 0,
    stop: false,
    storageFull: false,
    lost: 0,
    handled: 0,
    failure: null,
  };
  const workers = Array.from({ length: Math.min(maxWorkers, files.length) }, () => worker(state, deps));
  await Promise.all(workers);
  finishRun(state, deps);
  if (state.failure !== null) throw state.failure;
}
