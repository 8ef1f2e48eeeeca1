import { describe, expect, it } from "vitest";
import type { Candidate, Favorite } from "../../store/records";
import { favoriteFromCandidate, isFavoriteOf, toggleFavoriteIn } from "./favorite";

const now = new Date(Date.UTC(2026, 11, 15, 9, 30, 0, 123));
const batch = { id: "B00002", evalId: "E00001" };

const scored: Candidate = {
  name: "张伟",
  fileName: "张伟.PDF",
  filePath: "/r/张伟.PDF",
  fileSize: 1000,
  charCount: 300,
  status: "done",
  total: 88,
  hardTotal: 90,
  softTotal: 80,
  dimensions: [{ id: "hard.x", name_internal: "X", weight: 0.5, score: 90, reason: "r" }],
  summary: "good",
  pros: ["p"],
  cons: ["c"],
  redLineTriggered: false,
  redLineReason: "",
};

describe("favourite record", () => {
  it("copies a scored candidate in the stored field order, without size and character count", () => {
    const favorite = favoriteFromCandidate(scored, batch, { name: "iOS" }, "/folder", now);
    expect(Object.keys(favorite)).toEqual([
      "id", "candidateName", "fileName", "filePath", "evalId", "evalName", "batchId", "scores",
      "summary", "pros", "cons", "redLineTriggered", "redLineReason", "savedAt",
    ]);
    expect(favorite).toEqual({
      id: `fav_${now.getTime()}`,
      candidateName: "张伟",
      fileName: "张伟.PDF",
      filePath: "/r/张伟.PDF",
      evalId: "E00001",
      evalName: "iOS",
      batchId: "B00002",
      scores: { hardTotal: 90, softTotal: 80, total: 88, dimensions: scored.dimensions },
      summary: "good",
      pros: ["p"],
      cons: ["c"],
      redLineTriggered: false,
      // An empty reason is stored as null.
      redLineReason: null,
      savedAt: "2026-12-15T09:30:00.123Z",
    });
  });

  it("fills what an older or failed candidate lacks", () => {
    const bare = { name: "李娜", status: "error", error: "x", total: 0, hardTotal: 0, softTotal: 0 } as unknown as Candidate;
    expect(favoriteFromCandidate(bare, batch, null, "/frozen", now)).toMatchObject({
      fileName: "李娜.pdf",
      filePath: "/frozen",
      evalName: "",
      scores: { hardTotal: 0, softTotal: 0, total: 0, dimensions: [] },
      summary: "",
      pros: [],
      cons: [],
      redLineTriggered: false,
      redLineReason: null,
    });
  });

  it("keeps a red-line reason", () => {
    const redLine = { ...scored, redLineTriggered: true, redLineReason: "年限不足" };
    expect(favoriteFromCandidate(redLine, batch, { name: "" }, "", now)).toMatchObject({ redLineTriggered: true, redLineReason: "年限不足" });
  });
});

describe("star", () => {
  const other = { id: "fav_1", candidateName: "张伟", batchId: "B00001" } as Favorite;
  const create = () => favoriteFromCandidate(scored, batch, null, "", now);

  it("appends, and a second click restores the former list", () => {
    const first = toggleFavoriteIn([other], "张伟", "B00002", create);
    expect(first.added).toBe(true);
    expect(isFavoriteOf(first.list, "张伟", "B00002")).toBe(true);
    const second = toggleFavoriteIn(first.list, "张伟", "B00002", create);
    expect(second).toEqual({ list: [other], added: false });
  });

  it("removes only the first favourite of the pair and leaves the same name of another batch", () => {
    const a = { id: "a", candidateName: "张伟", batchId: "B00002" } as Favorite;
    const b = { id: "b", candidateName: "张伟", batchId: "B00002" } as Favorite;
    expect(toggleFavoriteIn([other, a, b], "张伟", "B00002", create).list).toEqual([other, b]);
    expect(isFavoriteOf([other], "张伟", "B00002")).toBe(false);
  });
});
