// The order and the groups of a finished batch's result list.
import type { Candidate } from "../../store/records";
import { numberOf, textOf } from "../../store/values";

export type GroupKey = "normal" | "redline" | "error";

export interface CandidateGroups {
  normal: Candidate[];
  redline: Candidate[];
  error: Candidate[];
}

function hasRedLine(candidate: Candidate): boolean {
  return (candidate as { redLineTriggered?: unknown }).redLineTriggered === true;
}

function totalOf(candidate: Candidate): number {
  return numberOf(candidate.total) ?? 0;
}

/**
 * Every candidate without a red line before every one with one, each part by total descending
 * (a missing total counts as 0). The sort is stable, so equal totals keep their stored order.
 */
export function rankCandidates(candidates: readonly Candidate[]): Candidate[] {
  return [...candidates].sort(
    (a, b) => Number(hasRedLine(a)) - Number(hasRedLine(b)) || totalOf(b) - totalOf(a),
  );
}

/** The three sections, each in ranked order. A failed candidate is never also a red-line one. */
export function groupCandidates(candidates: readonly Candidate[]): CandidateGroups {
  const groups: CandidateGroups = { normal: [], redline: [], error: [] };
  for (const candidate of rankCandidates(candidates)) {
    groups[groupOf(candidate)].push(candidate);
  }
  return groups;
}

export function groupOf(candidate: Candidate): GroupKey {
  if (candidate.status === "error") return "error";
  return hasRedLine(candidate) ? "redline" : "normal";
}

/** The drawer's candidate: the first in stored order that bears the selected name. */
export function findCandidate(candidates: readonly Candidate[], name: string | null): Candidate | null {
  if (name === null) return null;
  return candidates.find((c) => c.name === name) ?? null;
}

/**
 * What tells a candidate's row from the others: its file name, the candidate's key in its batch
 * (two files can bear one name, "张伟.pdf" and "张伟.PDF"), else, for a record that lacks it, its
 * name.
 */
export function candidateKey(candidate: Candidate): string {
  return textOf(candidate.fileName) || textOf(candidate.name);
}

/** The rank-cell class of a section's first three positions (1-based). */
export function podiumClass(rank: number): string {
  return ["", "gold", "silver", "bronze"][rank] ?? "";
}
