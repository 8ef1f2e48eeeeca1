// Questions about the stored records that several screens ask.
import type { Batch } from "./records";

/** A live (not deleted) batch of the evaluation is running; paused batches do not count. */
export function hasRunningBatch(evalId: string, batches: unknown): boolean {
  if (!Array.isArray(batches)) return false;
  return (batches as Batch[]).some((b) => b.evalId === evalId && b.deleted !== true && b.status === "running");
}
