// Questions about the stored records that several screens ask.
import type { Batch, Candidate } from "./records";
import { numberOf, recordsOf } from "./values";

/** A live (not deleted) batch of the evaluation is running; paused batches do not count. */
export function hasRunningBatch(evalId: string, batches: unknown): boolean {
  if (!Array.isArray(batches)) return false;
  return (batches as Batch[]).some((b) => b.evalId === evalId && b.deleted !== true && b.status === "running");
}

/**
 * The highest totals first, equal totals in stored order; a candidate without a total (or with
 * one that is no number) comes last. The batch cards and the home rows show the first three.
 */
export function topCandidates(candidates: unknown, count = 3): Candidate[] {
  const list = recordsOf(candidates) as unknown as Candidate[];
  const total = (c: Candidate) => numberOf(c.total) ?? -Infinity;
  // Two missing totals give NaN, which "|| 0" turns into a tie.
  return [...list].sort((a, b) => total(b) - total(a) || 0).slice(0, count);
}
