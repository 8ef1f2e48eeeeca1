// What the batches tab and the launch dialog show of batches and files, and the batch deletion.
import type { TFunction } from "../../i18n";
import type { Batch, Candidate } from "../../store/records";
import { batchesOfEval, loadBatches, saveBatches } from "../../store/store";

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
  if (!batch.timeStr) return "";
  const date = batch.dateStr || "";
  const lines = [t("eval.batch_tip.start", { date, time: batch.timeStr })];
  if (batch.endStr) {
    lines.push(t(batch.status === "aborted" ? "eval.batch_tip.abort" : "eval.batch_tip.end", { date, time: batch.endStr }));
    const start = clockMinutes(batch.timeStr);
    const end = clockMinutes(batch.endStr);
    if (start !== null && end !== null) {
      let minutes = end - start;
      if (minutes < 0) minutes += minutesPerDay;
      lines.push(t("eval.batch_tip.duration", { hours: Math.floor(minutes / 60), mins: minutes % 60 }));
    }
  }
  return lines.join("\n");
}

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function formatCharCount(n: number, t: TFunction): string {
  if (n < 1000) return t("common.char_count", { n });
  if (n < 1_000_000) return t("common.char_count_k", { n: (n / 1000).toFixed(1) });
  return t("common.char_count_m", { n: (n / 1_000_000).toFixed(2) });
}

/** The three highest totals, equal totals in stored order; a candidate without a total comes last. */
export function topCandidates(candidates: readonly Candidate[] | null | undefined, count = 3): Candidate[] {
  if (!Array.isArray(candidates)) return [];
  const list = candidates as readonly Candidate[];
  const total = (c: Candidate) => (typeof c.total === "number" ? c.total : -Infinity);
  // Two missing totals give NaN, which "|| 0" turns into a tie.
  return [...list].sort((a, b) => total(b) - total(a) || 0).slice(0, count);
}

/** The progress bar's fill, one decimal. */
export function progressPercent(batch: Pick<Batch, "progress" | "total">): string {
  const total = Number(batch.total);
  if (!(total > 0)) return "0%";
  return `${((Number(batch.progress) || 0) / total * 100).toFixed(1)}%`;
}

/** `progress` and `total` as the cards write them. */
export function progressCounts(batch: Pick<Batch, "progress" | "total" | "resumeCount">): { progress: number; total: number } {
  return { progress: batch.progress || 0, total: batch.total || batch.resumeCount };
}

/**
 * Marks the batch deleted. It is not stopped: a running batch goes on, and is listed with the
 * deleted ones. An id no longer stored saves the list unchanged. Answers the evaluation's live batches.
 */
export function confirmBatchDelete(batchId: string | null, evalId: string): Batch[] | null {
  if (!batchId) return null;
  const list = loadBatches();
  const batch = list.find((b) => b.id === batchId);
  if (batch) {
    batch.deleted = true;
    batch.deletedAt = new Date().toISOString();
  }
  saveBatches(list);
  return batchesOfEval(evalId);
}

export function deletedBatchesOf(evalId: string): Batch[] {
  return loadBatches().filter((b) => b.evalId === evalId && b.deleted === true);
}
