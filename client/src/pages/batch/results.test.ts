import { describe, expect, it } from "vitest";
import type { Candidate } from "../../store/records";
import { findCandidate, groupCandidates, podiumClass, rankCandidates } from "./results";

function done(name: string, total: number | undefined, redLine = false): Candidate {
  return { name, fileName: `${name}.pdf`, status: "done", total, redLineTriggered: redLine } as Candidate;
}

function failed(name: string): Candidate {
  return { name, fileName: `${name}.pdf`, filePath: "", status: "error", error: "x", total: 0, hardTotal: 0, softTotal: 0, dimensions: [] };
}

const names = (list: Candidate[]) => list.map((c) => c.name);

describe("ranking and groups", () => {
  it.each([
    ["by total descending", [done("a", 70), done("b", 90), done("c", 80)], ["b", "c", "a"]],
    ["ties keep their stored order", [done("a", 80), done("b", 90), done("c", 80)], ["b", "a", "c"]],
    ["a red line goes after every other candidate", [done("top", 99, true), done("a", 50), failed("f")], ["a", "f", "top"]],
    ["red lines are ranked among themselves", [done("r1", 10, true), done("r2", 20, true)], ["r2", "r1"]],
    ["a missing total counts as 0", [done("none", undefined), done("neg", -1), done("a", 1)], ["a", "none", "neg"]],
  ])("%s", (_, candidates, expected) => {
    expect(names(rankCandidates(candidates))).toEqual(expected);
  });

  it("puts each candidate in exactly one group, each group in ranked order", () => {
    const groups = groupCandidates([failed("f1"), done("n1", 60), done("r1", 99, true), done("n2", 80), failed("f2")]);
    expect({ normal: names(groups.normal), redline: names(groups.redline), error: names(groups.error) }).toEqual({
      normal: ["n2", "n1"],
      redline: ["r1"],
      error: ["f1", "f2"],
    });
  });

  it("leaves the normal group empty for a batch of red-line and failed candidates only", () => {
    const groups = groupCandidates([done("r", 50, true), failed("f")]);
    expect(groups.normal).toEqual([]);
    expect(names(groups.redline)).toEqual(["r"]);
  });

  it("finds the first candidate of a name in stored order", () => {
    const first = done("same", 10);
    expect(findCandidate([done("x", 1), first, done("same", 99)], "same")).toBe(first);
    expect(findCandidate([first], null)).toBeNull();
    expect(findCandidate([first], "gone")).toBeNull();
  });

  it("marks the first three positions", () => {
    expect([1, 2, 3, 4].map(podiumClass)).toEqual(["gold", "silver", "bronze", ""]);
  });
});
