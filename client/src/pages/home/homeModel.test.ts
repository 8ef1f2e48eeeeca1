import { describe, expect, it } from "vitest";
import type { Batch, Candidate, Eval } from "../../store/records";
import { canDeleteEval, homeSections, topThree } from "./homeModel";

function ev(id: string, fields: Partial<Eval> = {}): Eval {
  return { id, name: id, status: "active", deleted: false, ...fields } as Eval;
}

function batch(evalId: string, fields: Partial<Batch> = {}): Batch {
  return { id: "B", evalId, status: "done", dateStr: "2026-12-01", timeStr: "09:00", resumeCount: 1, candidates: [], ...fields } as Batch;
}

function candidates(...entries: [string, number][]): Candidate[] {
  return entries.map(([name, total]) => ({ name, total }) as Candidate);
}

describe("homeSections", () => {
  it("derives the display status from the live batches and keeps the stored order", () => {
    const evals = [
      ev("E1"),
      ev("E2"),
      ev("E3", { status: "archived" }),
      ev("E4", { deleted: true, status: "archived" }),
      ev("E5"),
    ];
    const batches = [batch("E1", { deleted: true }), batch("E2", { status: "aborted" }), batch("E5", { status: "running" })];
    const sections = homeSections(evals, batches);
    const ids = (list: { id: string }[]) => list.map((v) => v.id);
    expect(ids(sections.draft)).toEqual(["E1"]);
    expect(ids(sections.active)).toEqual(["E2", "E5"]);
    expect(ids(sections.archived)).toEqual(["E3"]);
    expect(ids(sections.deleted)).toEqual(["E4"]);
    expect(sections.deleted[0]!.displayStatus).toBe("archived");
  });

  it("sums the resumes of the live batches, not the folder's count, and dates by the first", () => {
    const batches = [
      batch("E1", { resumeCount: 30, dateStr: "2026-12-09" }),
      batch("E1", { resumeCount: 12, dateStr: "2026-12-01" }),
      batch("E1", { resumeCount: undefined as unknown as number }),
      batch("E1", { resumeCount: 7, deleted: true }),
    ];
    const [view] = homeSections([ev("E1", { resumeCount: 99 })], batches).active;
    expect(view).toMatchObject({ batchCount: 3, resumeCount: 42, latestBatchDate: "2026-12-09" });
    const [draft] = homeSections([ev("E2")], batches).draft;
    expect(draft).toMatchObject({ batchCount: 0, resumeCount: 0, latestBatchDate: null, top3: [] });
  });
});

describe("topThree", () => {
  it("takes the finished batch whose date and time text is greatest, the first among equals", () => {
    const batches = [
      batch("E1", { dateStr: "2026-12-09", timeStr: "08:00", candidates: candidates(["early", 99]) }),
      batch("E1", { dateStr: "2026-12-09", timeStr: "17:30", candidates: candidates(["late", 50]) }),
      batch("E1", { dateStr: "2026-12-09", timeStr: "17:30", candidates: candidates(["same", 70]) }),
      batch("E1", { dateStr: "2026-12-10", status: "running", candidates: candidates(["running", 80]) }),
      batch("E1", { dateStr: "2026-12-11", candidates: [] }),
    ];
    expect(topThree(batches)).toEqual([{ n: "late", s: 50 }]);
  });

  it("sorts by total, equal totals in stored order, and keeps three", () => {
    const list = candidates(["a", 60], ["b", 95], ["c", 60], ["d", 80], ["e", 10]);
    expect(topThree([batch("E1", { candidates: list })]).map((c) => c.n)).toEqual(["b", "d", "a"]);
    expect(list.map((c) => c.name)).toEqual(["a", "b", "c", "d", "e"]);
  });

  it("is empty without a finished batch", () => {
    expect(topThree([batch("E1", { status: "aborted", candidates: candidates(["x", 1]) })])).toEqual([]);
  });
});

describe("canDeleteEval", () => {
  it.each([
    [[batch("E1", { status: "running" })], false],
    [[batch("E1", { status: "running", deleted: true })], true],
    [[batch("E1", { status: "paused" })], true],
    [[batch("E2", { status: "running" })], true],
    [null, true],
  ])("with %o is ok: %s", (batches, ok) => {
    expect(canDeleteEval("E1", batches).ok).toBe(ok);
  });

  it("names the reason", () => {
    expect(canDeleteEval("E1", [batch("E1", { status: "running" })])).toEqual({ ok: false, reason: "has_running_batch" });
  });
});
