// The favourite copy of a candidate, and the star that adds or removes it. A favourite belongs
// to a candidate through the pair (candidate name, batch id).
import type { Batch, Candidate, Eval, Favorite } from "../../store/records";
import { nonEmptyText, textOf } from "../../store/values";

interface OptionalCandidateFields {
  fileName?: string;
  filePath?: string;
  summary?: string;
  pros?: string[];
  cons?: string[];
  redLineTriggered?: boolean;
  redLineReason?: string | null;
  dimensions?: Candidate["dimensions"];
}

/**
 * The record the star appends. `folder` is the batch page's folder (the frozen one, else the
 * evaluation's), the path a candidate from an older record without its own path falls back to.
 */
export function favoriteFromCandidate(
  candidate: Candidate,
  batch: Pick<Batch, "id" | "evalId">,
  evaluation: Pick<Eval, "name"> | null,
  folder: string,
  now: Date = new Date(),
): Favorite {
  const c = candidate as Candidate & OptionalCandidateFields;
  return {
    id: `fav_${now.getTime()}`,
    candidateName: c.name,
    fileName: nonEmptyText(c.fileName) ?? `${textOf(c.name)}.pdf`,
    filePath: nonEmptyText(c.filePath) ?? folder,
    evalId: batch.evalId,
    evalName: nonEmptyText(evaluation?.name) ?? "",
    batchId: batch.id,
    scores: {
      hardTotal: c.hardTotal,
      softTotal: c.softTotal,
      total: c.total,
      dimensions: c.dimensions ?? [],
    },
    summary: c.summary ?? "",
    pros: c.pros ?? [],
    cons: c.cons ?? [],
    redLineTriggered: c.redLineTriggered ?? false,
    redLineReason: nonEmptyText(c.redLineReason),
    savedAt: now.toISOString(),
  };
}

export function isFavoriteOf(favorites: readonly Favorite[], candidateName: string, batchId: string): boolean {
  return favorites.some((f) => f.candidateName === candidateName && f.batchId === batchId);
}

/**
 * The list after one click of the star: without the first favourite of the pair when there is
 * one, else with `create()` appended.
 */
export function toggleFavoriteIn(
  favorites: readonly Favorite[],
  candidateName: string,
  batchId: string,
  create: () => Favorite,
): { list: Favorite[]; added: boolean } {
  const index = favorites.findIndex((f) => f.candidateName === candidateName && f.batchId === batchId);
  if (index >= 0) return { list: favorites.filter((_, i) => i !== index), added: false };
  return { list: [...favorites, create()], added: true };
}
