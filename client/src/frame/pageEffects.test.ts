import { describe, expect, it } from "vitest";
import type { Batch } from "../store/records";
import { isReloadKey, refusesUnload, textSizeScale } from "./pageEffects";

describe("the leave guard", () => {
  it.each([
    [[], false],
    [["paused", "aborted", "done"], false],
    [["done", "running"], true],
  ])("with batches %o refuses: %s", (statuses, refused) => {
    const batches = statuses.map((status) => ({ status }) as Batch);
    expect(refusesUnload(batches)).toBe(refused);
  });

  it("counts a deleted batch that still runs", () => {
    expect(refusesUnload([{ status: "running", deleted: true } as Batch])).toBe(true);
  });
});

describe("the reload key", () => {
  it.each([
    [{ metaKey: true, ctrlKey: false, key: "r" }, true],
    [{ metaKey: false, ctrlKey: true, key: "r" }, true],
    [{ metaKey: false, ctrlKey: true, key: "R" }, false],
    [{ metaKey: false, ctrlKey: false, key: "r" }, false],
    [{ metaKey: true, ctrlKey: false, key: "t" }, false],
  ])("%o reloads: %s", (event, reloads) => {
    expect(isReloadKey(event)).toBe(reloads);
  });
});

describe("the text size", () => {
  it.each([
    [0, 1],
    [1, 1.075],
    [2, 1.15],
    [5, 1],
    [-1, 1],
    [1.5, 1],
    ["2", 1],
    [undefined, 1],
  ])("%o zooms by %d", (size, factor) => {
    expect(textSizeScale(size)).toBe(factor);
  });
});
