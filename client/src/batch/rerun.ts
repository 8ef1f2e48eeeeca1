// Running an aborted batch again, asked for by the batch page through the evaluation page's
// address ("?rerunBatch=B00001"). The batch keeps its id, its frozen configuration and, when it
// has one, its rubric snapshot, so the rerun scores against the same rubric.
import type { Batch, Eval, ResumeFile } from "../store/records";
import { isStorageFull } from "../store/storageFull";
import { getBatch, restartBatch } from "../store/store";
import { recordsOf } from "../store/values";
import { freezeForRun } from "./launch";
import { runBatch, withDefaults, type RunnerDeps } from "./runner";
import { beginRun } from "./runs";
import { formatDate, formatTime } from "./time";

/** What the evaluation page gives the rerun request: its state and callbacks. */
export interface RerunPage {
  /** The evaluation as read from the store; null until the page has read it. */
  evaluation: Eval | null;
  /** The batch id of the address's "rerunBatch" parameter, or null. */
  rerunBatchId: string | null;
  /** The page's file list. */
  files: readonly ResumeFile[];
  /** Batch ids already acted on while the page has been open. */
  actedOn: Set<string>;
  /** Removes "rerunBatch" from the address, replacing the history entry. */
  removeRerunParam(): void;
  showBatchesTab(): void;
  navigate(path: string): void;
}

/** The patch that restarts a batch for the files, keeping its id, frozen configuration and snapshot. */
export function buildRerunBatch(
  batch: Batch | null | undefined,
  files: readonly ResumeFile[] | null | undefined,
  time: Date = new Date(),
): Partial<Batch> {
  if (!batch) throw new Error("rerun_missing_source_batch");
  if (!files || files.length === 0) throw new Error("rerun_missing_selected_files");
  return {
    status: "running",
    dateStr: formatDate(time),
    timeStr: formatTime(time),
    endStr: "",
    candidates: [],
    progress: 0,
    total: files.length,
    resumeCount: files.length,
    phase: batch.rubricSnapshot ? "scoring" : "preparing",
    abortRequested: false,
    abortReason: null,
    runsCount: (typeof batch.runsCount === "number" ? batch.runsCount : 1) + 1,
    files: [...files],
    fileNames: files.map((file) => file.name),
  };
}

/** The batch's own files, else the page's files that the batch names, in the page's order. */
function rerunFiles(batch: Batch, pageFiles: readonly ResumeFile[]): ResumeFile[] {
  const own = recordsOf(batch.files) as unknown as ResumeFile[];
  if (own.length > 0) return own;
  if (pageFiles.length === 0 || !Array.isArray(batch.fileNames)) return [];
  const names = new Set(batch.fileNames);
  return pageFiles.filter((file) => names.has(file.name));
}

/**
 * Restarts the batch: resets it, compiles and freezes a rubric only when it has none, opens the
 * batch page and starts the runner without waiting for it. When the storage refuses the reset,
 * the batch stays as it was and the user is told.
 */
export async function startRerun(
  batchId: string,
  files: readonly ResumeFile[],
  batch: Batch,
  page: Pick<RerunPage, "showBatchesTab" | "navigate">,
  runnerDeps: RunnerDeps,
): Promise<void> {
  const deps = withDefaults(runnerDeps);
  page.showBatchesTab();
  let snapshot = batch.rubricSnapshot ?? null;
  try {
    restartBatch(batchId, buildRerunBatch(batch, files));
  } catch (error) {
    if (!isStorageFull(error)) throw error;
    deps.tell({ key: "errors.storage.batch_rerun", vars: { batchId } });
    return;
  }
  // The rerun is now the batch's one run: an earlier run's launch or runner writes nothing more.
  const run = beginRun(batchId);
  if (!snapshot) {
    snapshot = await freezeForRun(run, batch.evalId, files.length, deps);
    if (!snapshot) return;
  }
  page.navigate(`/batch/${batchId}?evalId=${batch.evalId}`);
  void runBatch(batchId, files, snapshot, deps, run);
}

/**
 * Acts on the address's rerun request. The page calls it once it has read the evaluation and
 * whenever the query, the number of its files or the evaluation's archived or deleted state
 * changes; each batch id is acted on at most once while the page is open.
 */
export async function handleRerunRequest(page: RerunPage, deps: RunnerDeps): Promise<void> {
  const { evaluation, rerunBatchId: batchId } = page;
  if (!evaluation || evaluation.status === "archived" || evaluation.deleted) return;
  if (!batchId || page.actedOn.has(batchId)) return;
  const batch = getBatch(batchId);
  if (!batch) {
    page.actedOn.add(batchId);
    page.removeRerunParam();
    return;
  }
  const files = rerunFiles(batch, page.files);
  // Nothing to score yet: the request stays in the address until the file list changes.
  if (files.length === 0) return;
  page.actedOn.add(batchId);
  page.removeRerunParam();
  await startRerun(batchId, files, batch, page, deps);
}
