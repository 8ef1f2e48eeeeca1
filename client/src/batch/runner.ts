// The batch runner: scores the chosen resumes of one run, up to three at a time, following the
// batch record for pause and abort. The batch page changes only the record; the runner reads it
// afresh after every wait and changes and saves it without a wait in between, so neither side
// loses the other's changes.
import { describeError } from "../errors/describeError";
import type { TFunction } from "../i18n";
import { invokeCommand } from "../platform";
import type { ScoreRequest } from "../platform";
import type { Batch, Candidate, CandidateDone, CandidateFailed, ResumeFile, RubricSnapshot } from "../store/records";
import { getBatch, loadBatches, saveBatches } from "../store/store";
import { recordsOf, textOf } from "../store/values";
import { track as trackEvent } from "../telemetry/tracker";
import { formatTime } from "./time";

/** Calls one native command by name; the platform module's `invokeCommand` outside tests. */
export type CommandCaller = (name: string, args: Record<string, unknown>) => Promise<unknown>;

export interface RunnerDeps {
  /** The translation of the moment the run starts: stored failure texts keep that language. */
  t: TFunction;
  invoke?: CommandCaller;
  track?: (event: string, props?: Record<string, unknown>) => void;
  /** Shows a failure that no screen would show otherwise; the page's alert by default. */
  alert?: (message: string) => void;
}

type Deps = Required<RunnerDeps>;

export const maxWorkers = 3;
export const pauseCheckMs = 500;

function showAlert(message: string): void {
  if (typeof window !== "undefined" && typeof window.alert === "function") window.alert(message);
}

export function withDefaults(deps: RunnerDeps): Deps {
  return { invoke: invokeCommand, track: trackEvent, alert: showAlert, ...deps };
}

function errorText(error: unknown): string {
  if (typeof error === "object" && error !== null) {
    const { name, message } = error as { name?: unknown; message?: unknown };
    if (typeof name === "string" && typeof message === "string") return `${name}: ${message}`;
  }
  return String(error);
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(errorText(error));
}

/** The web view refused a write of the batch list (in practice: its storage quota is used up). */
export class StoreWriteError extends Error {
  override name = "StoreWriteError";
  constructor(
    readonly batchId: string,
    cause: unknown,
  ) {
    super(`local storage refused to store batch ${batchId} (${errorText(cause)})`, { cause });
  }
}

/** Saves the whole batch list; a refusal becomes a StoreWriteError naming the batch. */
function saveBatchList(batchId: string): void {
  try {
    saveBatches(loadBatches());
  } catch (error) {
    throw new StoreWriteError(batchId, error);
  }
}

/**
 * Copies the patch onto the cached batch and stores the list. When the web view refuses the
 * write, the batch gets its stored values back, so that the screens show what was kept.
 */
function writePatch(batch: Batch, patch: Partial<Batch>): void {
  const record = batch as unknown as Record<string, unknown>;
  const before = Object.keys(patch).map((key) => [key, key in record, record[key]] as const);
  Object.assign(batch, patch);
  try {
    saveBatchList(batch.id);
  } catch (error) {
    for (const [key, present, value] of before) {
      if (present) record[key] = value;
      else delete record[key];
    }
    throw error;
  }
}

/** Puts a new batch at the front of the list and stores it; a refused write leaves no trace of it. */
export function insertBatch(batch: Batch): void {
  const list = loadBatches();
  list.unshift(batch);
  try {
    saveBatchList(batch.id);
  } catch (error) {
    list.splice(list.indexOf(batch), 1);
    throw error;
  }
}

/** Copies the patch onto the cached batch and saves the list; null, writing nothing, when it is gone. */
export function updateBatch(batchId: string, patch: Partial<Batch>): Batch | null {
  const batch = getBatch(batchId);
  if (!batch) return null;
  writePatch(batch, patch);
  return batch;
}

/**
 * Ends a run that cannot go on (a store write was refused): the batch is marked aborted with the
 * described failure, and the user is told. The mark stays in memory even when the storage refuses
 * it too, so that for the rest of the page's life no screen shows a "running" batch with no
 * runner behind it; the stored record keeps everything stored before.
 */
export function abandonRun(batchId: string, error: unknown, deps: Deps, ownsBatch: (batch: Batch) => boolean = () => true): void {
  const message = describeError(error, deps.t);
  const batch = getBatch(batchId);
  if (batch && ownsBatch(batch)) {
    Object.assign(batch, { status: "aborted", endStr: formatTime(), abortReason: message });
    try {
      saveBatches(loadBatches());
    } catch {
      // Told below; there is nothing more to keep.
    }
  }
  deps.alert(message);
}

interface RunState {
  batchId: string;
  files: readonly ResumeFile[];
  snapshot: RubricSnapshot;
  /** The batch's `runsCount` when this run started: a rerun raises it, which retires this runner. */
  run: number;
  next: number;
  stop: boolean;
  /** What stopped the run when it could not go on; the run's promise rejects with it. */
  failure: Error | null;
}

function runOf(batch: Batch): number {
  return typeof batch.runsCount === "number" ? batch.runsCount : 1;
}

/** The batch's candidates; an entry that is no record (a hand edit) holds none and is passed over. */
function candidatesOf(batch: Batch): Candidate[] {
  return recordsOf(batch.candidates) as unknown as Candidate[];
}

/**
 * The batch as this run may act on it, or null after setting the stop flag: when it is gone,
 * its abort was requested, a later run has taken it over, or this run has already stopped.
 */
function ownBatch(state: RunState): Batch | null {
  if (state.stop) return null;
  const batch = getBatch(state.batchId);
  if (!batch || batch.abortRequested || runOf(batch) !== state.run) {
    state.stop = true;
    return null;
  }
  return batch;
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

/** Extracts and scores one resume; a failure of either call becomes the file's error candidate. */
async function scoreFile(file: ResumeFile, snapshot: RubricSnapshot, deps: Deps): Promise<Candidate> {
  try {
    const text = await deps.invoke("extract_pdf_text", { filePath: file.path });
    if (typeof text !== "string") throw new Error("parse_error:the extracted text is not a text");
    const request: ScoreRequest = { resume_text: text, resume_filename: file.name, rubric_snapshot: snapshot };
    const answer = await deps.invoke("score_resume", { request });
    return doneCandidate(file, text, answer);
  } catch (error) {
    return failedCandidate(file, describeError(error, deps.t));
  }
}

/** Stores the candidate in place of the one of the same file, or at the end; dropped after an abort. */
function storeCandidate(state: RunState, candidate: Candidate): void {
  if (state.failure !== null) return;
  const batch = getBatch(state.batchId);
  if (!batch) return;
  if (batch.abortRequested || runOf(batch) !== state.run) {
    state.stop = true;
    return;
  }
  if (batch.status === "aborted") return;
  const candidates = [...candidatesOf(batch)];
  const index = candidates.findIndex((c) => c.fileName === candidate.fileName);
  if (index >= 0) candidates[index] = candidate;
  else candidates.push(candidate);
  writePatch(batch, { candidates, progress: candidates.length });
}

async function handleFile(state: RunState, file: ResumeFile, deps: Deps): Promise<void> {
  // The index was taken before this gate: a paused worker holds its file until the resume.
  let batch = ownBatch(state);
  while (batch?.status === "paused") {
    await delay(pauseCheckMs);
    batch = ownBatch(state);
  }
  if (!batch) return;
  if (candidatesOf(batch).some((c) => c.fileName === file.name && c.status === "done")) return;
  if (batch.phase === "preparing") writePatch(batch, { phase: "scoring" });
  storeCandidate(state, await scoreFile(file, state.snapshot, deps));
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
    // A refused store write: this run cannot keep its results, so all its workers stop.
    if (state.failure === null) {
      state.failure = asError(error);
      state.stop = true;
      abandonRun(state.batchId, error, deps, (batch) => runOf(batch) === state.run);
    }
  }
}

function finishRun(state: RunState, deps: Deps): void {
  const batch = getBatch(state.batchId);
  // Gone (nothing to write), or a later run owns the batch and will write its own end.
  if (!batch || runOf(batch) !== state.run) return;
  if (state.stop) {
    writePatch(batch, { status: "aborted", endStr: formatTime() });
  } else {
    writePatch(batch, { status: "done", endStr: formatTime() });
    deps.track("batch_complete", { scored: state.files.length });
  }
}

/**
 * Scores the files into the batch with up to three workers and ends the batch "done" or
 * "aborted". Started without being waited for. When a store write is refused the run stops, the
 * user is told, and the returned promise rejects with the StoreWriteError, so that the global
 * error hooks report it too.
 */
export async function runBatch(
  batchId: string,
  files: readonly ResumeFile[],
  snapshot: RubricSnapshot,
  runnerDeps: RunnerDeps,
): Promise<void> {
  const deps = withDefaults(runnerDeps);
  const current = getBatch(batchId);
  const state: RunState = {
    batchId,
    files,
    snapshot,
    run: current ? runOf(current) : 1,
    next: 0,
    stop: false,
    failure: null,
  };
  const workers = Array.from({ length: Math.min(maxWorkers, files.length) }, () => worker(state, deps));
  await Promise.all(workers);
  if (state.failure === null) {
    try {
      finishRun(state, deps);
    } catch (error) {
      state.failure = asError(error);
      abandonRun(batchId, error, deps);
    }
  }
  if (state.failure !== null) throw state.failure;
}
