// What the home page shows of each evaluation, derived from the stored records on each reading.
import type { Batch, Eval } from "../../store/records";
import { hasRunningBatch, topCandidates } from "../../store/queries";
import { nonEmptyText, numberOf, textOf } from "../../store/values";

export type DisplayStatus = "draft" | "active" | "archived";
export type SectionId = DisplayStatus | "deleted";

/** A candidate's name and total as stored; the row shows them through the value helpers. */
export interface TopCandidate {
  n: unknown;
  s: unknown;
}

export interface HomeEvalView extends Eval {
  batchCount: number;
  /** Resumes over the live batches; not the linked folder's count. */
  resumeCount: number;
  latestBatchDate: string | null;
  top3: TopCandidate[];
  displayStatus: DisplayStatus;
}

export const sectionOrder: readonly SectionId[] = ["draft", "active", "archived", "deleted"];

/** The top three of the latest finished batch that has candidates. */
export function topThree(liveBatches: readonly Batch[]): TopCandidate[] {
  let latest: Batch | null = null;
  let latestKey = "";
  for (const batch of liveBatches) {
    if (batch.status !== "done" || !Array.isArray(batch.candidates) || batch.candidates.length === 0) continue;
    const key = `${textOf(batch.dateStr)}${textOf(batch.timeStr)}`;
    // Strictly greater: among equal texts the first in stored order wins.
    if (latest === null || key > latestKey) {
      latest = batch;
      latestKey = key;
    }
  }
  if (!latest) return [];
  return topCandidates(latest.candidates).map((c) => ({ n: c.name, s: c.total }));
}

export function homeEvalView(ev: Eval, batches: readonly Batch[]): HomeEvalView {
  const live = batches.filter((b) => b.evalId === ev.id && b.deleted !== true);
  const batchCount = live.length;
  return {
    ...ev,
    batchCount,
    resumeCount: live.reduce((sum, b) => sum + (numberOf(b.resumeCount) ?? 0), 0),
    latestBatchDate: nonEmptyText(live[0]?.dateStr),
    top3: topThree(live),
    displayStatus: ev.status === "archived" ? "archived" : batchCount > 0 ? "active" : "draft",
  };
}

/** The views of each section, in the evaluations' stored order. */
export function homeSections(evals: readonly Eval[], batches: readonly Batch[]): Record<SectionId, HomeEvalView[]> {
  const sections: Record<SectionId, HomeEvalView[]> = { draft: [], active: [], archived: [], deleted: [] };
  for (const ev of evals) {
    const view = homeEvalView(ev, batches);
    sections[view.deleted === true ? "deleted" : view.displayStatus].push(view);
  }
  return sections;
}

export type DeleteCheck = { ok: true } | { ok: false; reason: "has_running_batch" };

export function canDeleteEval(evalId: string, batches: unknown): DeleteCheck {
  return hasRunningBatch(evalId, batches) ? { ok: false, reason: "has_running_batch" } : { ok: true };
}
