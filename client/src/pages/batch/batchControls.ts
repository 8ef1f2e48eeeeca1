// Pause, resume and abort from the batch page. They only change the stored record; the batch's
// runner reads it after every wait and follows. A batch that has left the store is not written
// and no event is sent; a change the storage refuses is told, and the batch stays as it was.
import { updateBatch } from "../../batch/runner";
import { formatTime } from "../../batch/time";
import { saveOrTell, type NotSaved } from "../../store/storageFull";
import { endBatch, getBatch } from "../../store/store";
import { track } from "../../telemetry";

const statusRefused = (batchId: string): NotSaved => ({ key: "errors.storage.batch_status", vars: { batchId } });

/**
 * Pauses with the progress the page shows, so the record and the panel agree. The page may not
 * have drawn the runner's latest result yet: a shown figure below the stored one never replaces
 * it, since no later write of the paused runner would put it right.
 */
export function pauseBatch(batchId: string, progressShown: number): void {
  const stored = getBatch(batchId)?.progress;
  const progress = typeof stored === "number" ? Math.max(stored, progressShown) : progressShown;
  saveOrTell(statusRefused(batchId), () => {
    if (updateBatch(batchId, { status: "paused", progress })) track("batch_pause");
  });
}

export function resumeBatch(batchId: string): void {
  saveOrTell(statusRefused(batchId), () => {
    if (updateBatch(batchId, { status: "running" })) track("batch_resume");
  });
}

/**
 * `total` is the batch record's own total as the page holds it (0 when it has none). The abort
 * ends the run, so it takes the room the batch keeps for its end: a full storage cannot keep a
 * user from stopping a batch.
 */
export function abortBatch(batchId: string, progressShown: number, total: number, now: Date = new Date()): void {
  saveOrTell(statusRefused(batchId), () => {
    const written = endBatch(batchId, { status: "aborted", abortRequested: true, endStr: formatTime(now) });
    if (written) track("batch_abort", { scored: progressShown, total });
  });
}
