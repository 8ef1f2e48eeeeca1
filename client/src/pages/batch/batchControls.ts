// Pause, resume and abort from the batch page. They only change the stored record; the batch's
// runner reads it after every wait and follows. A batch that has left the store is not written
// and no event is sent.
import { updateBatch } from "../../batch/runner";
import { formatTime } from "../../batch/time";
import { track } from "../../telemetry";

/** Pauses with the progress the page shows, so the record and the panel agree. */
export function pauseBatch(batchId: string, progressShown: number): void {
  if (updateBatch(batchId, { status: "paused", progress: progressShown })) track("batch_pause");
}

export function resumeBatch(batchId: string): void {
  if (updateBatch(batchId, { status: "running" })) track("batch_resume");
}

/** `total` is the batch record's own total as the page holds it (0 when it has none). */
export function abortBatch(batchId: string, progressShown: number, total: number, now: Date = new Date()): void {
  const written = updateBatch(batchId, { status: "aborted", abortRequested: true, endStr: formatTime(now) });
  if (written) track("batch_abort", { scored: progressShown, total });
}
