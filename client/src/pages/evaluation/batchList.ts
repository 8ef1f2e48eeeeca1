// What the batches tab and the launch dialog show of batches and files, and the batch deletion.
import type { TFunction } from "../../i18n";
import type { Batch } from "../../store/records";
import { batchesOfEval, getBatch, getEval, hardDeleteEval, loadBatches, softDeleteBatch } from "../../store/store";
import { missingMark, numberOf, textOf } from "../../store/values";

const minutesPerDay = 24 * 60;

function clockMinutes(time: string): number | null {
  const [hours, minutes] = time.split(":");
  const h = Number.parseInt(hours ?? "", 10);
  if (Number.isNaN(h)) return null;
  return h * 60 + (Number.parseInt(minutes ?? "", 10) || 0);
}

/**
 * The start time's tooltip: start, and for a finished run its end and duration. A batch keeps
 * one date, its start's, so a run past midnight shows that date and a duration within 24 hours.
 */
export function batchTimeTooltip(batch: Pick<Batch, "dateStr" | "timeStr" | "endStr" | "status">, t: TFunction): string {
  const startTime = textOf(batch.timeStr);
  const endTime = textOf(batch.endStr);
  if (!startTime) return "";
  const date = textOf(batch.dateStr);
  const lines = [t("eval.batch_tip.start", { date, time: startTime })];
  if (endTime) {
    lines.push(t(batch.status === "aborted" ? "eval.batch_tip.abort" : "eval.batch_tip.end", { date, time: endTime }));
    const start = clockMinutes(startTime);
    const end = clockMinutes(endTime);
    if (start !== null && end !== null) {
      let minutes = end - start;
      if (minutes < 0) minutes += minutesPerDay;
      lines.push(t("eval.batch_tip.duration", { hours: Math.floor(minutes / 60), mins: minutes % 60 }));
    }
  }
  return lines.join("\n");
}

export function formatFileSize(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes)) return missingMark;
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function formatCharCount(n: unknown, t: TFunction): string {
  if (typeof n !== "number" || !Number.isFinite(n)) return missingMark;
  if (n < 1000) return t("common.char_count", { n });
  if (n < 1_000_000) return t("common.char_count_k", { n: (n / 1000).toFixed(1) });
  return t("common.char_count_m", { n: (n / 1_000_000).toFixed(2) });
}

/** The progress bar's fill, one decimal. */
export function progressPercent(batch: Pick<Batch, "progress" | "total">): string {
  const total = numberOf(batch.total) ?? 0;
  if (!(total > 0)) return "0%";
  return `${(((numberOf(batch.progress) ?? 0) / total) * 100).toFixed(1)}%`;
}

/** `progress` and `total` as the cards write them: a missing progress is 0, a missing total the resume count. */
export function progressCounts(batch: Pick<Batch, "progress" | "total" | "resumeCount">): { progress: number; total: number } {
  return { progress: numberOf(batch.progress) ?? 0, total: numberOf(batch.total) || numberOf(batch.resumeCount) || 0 };
}

/** What a batch deletion left: the evaluation's live batches, or the evaluation gone with them. */
export type BatchDeletion = { evalRemoved: false; live: Batch[] } | { evalRemoved: true };

/**
 * Marks the batch deleted. It is not stopped: a running batch goes on, and is listed with the
 * deleted ones. An id no longer stored saves the list unchanged.
 *
 * The last live batch of a deleted evaluation takes the evaluation with it: it and all its
 * batches leave the store, as a deletion of an evaluation without live batches does, and their
 * room is free again. A running batch is only marked, so that its runner goes on; the
 * evaluation, left without live batches, can then be deleted from its page.
 */
export function confirmBatchDelete(batchId: string | null, evalId: string): BatchDeletion | null {
  if (!batchId) return null;
  const batch = getBatch(batchId);
  const live = batchesOfEval(evalId);
  const last = batch !== null && batch.status !== "running" && live.length === 1 && live[0] === batch;
  if (last && getEval(evalId)?.deleted === true) {
    hardDeleteEval(evalId);
    return { evalRemoved: true };
  }
  softDeleteBatch(batchId);
  return { evalRemoved: false, live: batchesOfEval(evalId) };
}

export function deletedBatchesOf(evalId: string): Batch[] {
  return loadBatches().filter((b) => b.evalId === evalId && b.deleted === true);
}
