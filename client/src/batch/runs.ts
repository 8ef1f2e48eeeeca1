// Which run may write into a batch. A batch is written by one run at a time: its launch or rerun,
// from the moment it is accepted (before its rubric compile), then its runner. A later rerun of
// the batch takes the batch over, and clearing all data retires every run, so that no answer of
// an older run lands in a batch that a later run, or a new batch under the same id, now holds.
// Runs live in the page's memory, as their runners do: a reload starts with none.

/** One run of one batch. Compared by identity: no two runs are the same, whatever they hold. */
export interface Run {
  readonly batchId: string;
}

const current = new Map<string, Run>();

/** A new run of the batch, which retires the run that held it. */
export function beginRun(batchId: string): Run {
  const run: Run = Object.freeze({ batchId });
  current.set(batchId, run);
  return run;
}

/** Whether the run still holds its batch: no later run took it over, no clear retired it. */
export function isCurrentRun(run: Run): boolean {
  return current.get(run.batchId) === run;
}

/** The run has ended: nothing of it writes any more. */
export function endRun(run: Run): void {
  if (isCurrentRun(run)) current.delete(run.batchId);
}

/** Retires every run: their launches, workers and ends write nothing from now on. */
export function retireAllRuns(): void {
  current.clear();
}
