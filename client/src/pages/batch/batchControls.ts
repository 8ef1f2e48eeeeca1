// Pause, resume and abort from the batch page. They only change the stored record; the batch's
// runner reads it after every wait and follows. A batch that has left the store is not written
// and no event is sent.
import { updateBatch } from "../../batch/runner";
import { formatTime } from "../../batch/time";
import { getBatch } from "../../store/store";
import { track } from "../../telemetry";

/**
 * Pauses with the progress the page shows, so the record and the panel agree. The page may not
 * have drawn the runner's latest result yet: a shown figure below the stored one never replaces
 * it, since no later write of the paused runner would put it right.
 */
export function pauseBatch(batchId: string, progressShown: number): void {
  const stored = getBatch(batchId)?.progress;
  const progress = typeof stored === "number" ? Math.max(stored, progressShown) : progressShown;
  if (updateBatch(batchId, { status: "paused", progress })) track("batch_pause");
}

export function resumeBatch(batchId: string): void {
  if (updateBatch(batchId, { status: "running" })) track("batch_resume");
}

/** `total` is the batch record's own total as the page holds it (0 when it has none). */
export function abortBatch(batchId: string, progressShown: number, total: number, now: Date = new Date()): void {
  const written = updateBatch(batchId, { status: "aborted", abortRequested: true, endStr: formatTime(now) });
  if (written) track("batch_abort", { scored: progressShown, total });
}
