import { describe, expect, it } from "vitest";
import type { Favorite } from "../../store/records";
import { charsCell, formatSavedAt, sizeCell, totalText, withoutFavorite } from "./favoritesView";

function favorite(fields: Partial<Favorite> & Record<string, unknown>): Favorite {
  return { id: "fav_1", candidateName: "x", batchId: "B00001", scores: { total: 80 }, ...fields } as Favorite;
}

describe("favourites page", () => {
  it("writes the saving time in the zh-CN form", () => {
    const local = new Date(2026, 2, 5, 7, 4, 9);
    expect(formatSavedAt(local.toISOString())).toBe("2026/3/5 07:04:09");
    expect(formatSavedAt("yesterday")).toBe("yesterday");
  });

  it("shows -- for figures a favourite does not carry", () => {
    const bare = favorite({ scores: {} as Favorite["scores"] });
    expect([sizeCell(bare), charsCell(bare), totalText(bare)]).toEqual(["--", "--", "--"]);
    const full = favorite({ fileSize: 2048, charCount: 12345 });
    expect([sizeCell(full), charsCell(full), totalText(full)]).toEqual(["2.0 KB", (12345).toLocaleString(), "80"]);
  });

  it("removes every entry of the id and keeps the others", () => {
    const list = [favorite({ id: "a" }), favorite({ id: "b" }), favorite({ id: "a" })];
    expect(withoutFavorite(list, "a").map((f) => f.id)).toEqual(["b"]);
  });
});
