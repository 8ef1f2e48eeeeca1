// What the batch page shows of one batch, derived from its copy of the record, with the
// batch's evaluation as fall-back for what an older record may lack.
import type { TFunction, TranslationKey } from "../../i18n";
import type { Batch, Eval } from "../../store/records";
import { listOf, nonEmptyText, numberOf } from "../../store/values";

export type ShownStatus = "running" | "paused" | "done" | "aborted";

export interface BatchView {
  evalName: string;
  /** The stored status, "running" when it is empty; may be a value outside the four. */
  status: string;
  jd: string;
  /** The stored entries: preference records, each read by its fields where it is shown. */
  prefs: readonly unknown[];
  /** Stored red lines are texts; a hand-edited record may hold objects. */
  redlines: readonly unknown[];
  folder: string;
  fileCount: number;
  progress: number;
  total: number;
  percent: number;
}

function positive(value: unknown): number | null {
  const number = numberOf(value);
  return number !== null && number > 0 ? number : null;
}

export function deriveBatchView(batch: Batch, evaluation: Eval | null, t: TFunction): BatchView {
  const progress = numberOf(batch.progress) ?? 0;
  const total = positive(batch.total) ?? positive(batch.resumeCount) ?? 0;
  return {
    evalName: nonEmptyText(evaluation?.name) ?? t("common.unnamed_eval"),
    status: nonEmptyText(batch.status) ?? "running",
    jd: nonEmptyText(batch.jdSnapshot) ?? nonEmptyText(evaluation?.jd) ?? "",
    // An empty snapshot list is a snapshot: the batch was launched without any. A batch of an
    // earlier build that has none falls back to the evaluation's.
    prefs: Array.isArray(batch.prefsSnapshot) ? batch.prefsSnapshot : listOf(evaluation?.prefs),
    redlines: Array.isArray(batch.redlinesSnapshot) ? batch.redlinesSnapshot : listOf(evaluation?.redlines),
    folder: nonEmptyText(batch.folderSnapshot) ?? nonEmptyText(evaluation?.folderPath) ?? "",
    fileCount: (Array.isArray(batch.fileNames) && batch.fileNames.length) || positive(batch.resumeCount) || 0,
    progress,
    total,
    percent: total > 0 ? (progress / total) * 100 : 0,
  };
}

const statusRows: Record<ShownStatus, { label: TranslationKey; pill: string }> = {
  running: { label: "batch.status.scoring", pill: "status-running" },
  paused: { label: "batch.status.paused", pill: "status-paused" },
  done: { label: "batch.status.completed", pill: "status-done" },
  aborted: { label: "batch.status.aborted", pill: "status-aborted" },
};

/** The label and pill class of a status; an unknown status looks like "running". */
export function statusDisplay(status: string): { label: TranslationKey; pill: string } {
  return Object.hasOwn(statusRows, status) ? statusRows[status as ShownStatus] : statusRows.running;
}

export function isActive(status: string): boolean {
  return status === "running" || status === "paused";
}

export function isFinished(status: string): boolean {
  return status === "done" || status === "aborted";
}

const secondsPerResume = 30;
const preparationSeconds = 45;

/** A duration in seconds as the estimate shows it; halves round up. */
export function formatEta(seconds: number, t: TFunction): string {
  if (seconds <= 0) return t("batch.eta.soon");
  if (seconds < 60) return t("batch.eta.seconds", { seconds: Math.max(5, Math.round(seconds / 5) * 5) });
  const minutesTotal = Math.round(seconds / 60);
  if (minutesTotal < 60) return t("batch.eta.minutes", { minutes: minutesTotal });
  const hours = Math.floor(minutesTotal / 60);
  const minutes = minutesTotal % 60;
  return minutes > 0 ? t("batch.eta.hours_minutes", { hours, minutes }) : t("batch.eta.hours", { hours });
}

/**
 * The estimated completion, only while running: a fixed time per resume not yet stored,
 * whatever the number of workers, plus the preparation while the rubric is frozen.
 */
export function estimatedCompletion(phase: string | undefined, view: BatchView, t: TFunction): string | null {
  if (view.status !== "running") return null;
  if (phase === "preparing") return formatEta(preparationSeconds + view.total * secondsPerResume, t);
  if (view.total > 0) return formatEta((view.total - view.progress) * secondsPerResume, t);
  return null;
}
