import { beforeEach, describe, expect, it, vi } from "vitest";
import type * as StorageFullModule from "./storageFull";
import type { NotSaved } from "./storageFull";

let module: typeof StorageFullModule;

// The module keeps what was told before anyone listened: each test starts with a fresh one.
beforeEach(async () => {
  vi.resetModules();
  module = await import("./storageFull");
});

const profile: NotSaved = { key: "errors.storage.profile" };
const language: NotSaved = { key: "errors.storage.language" };

function follow(): NotSaved[] {
  const told: NotSaved[] = [];
  module.onStorageFull((what) => told.push(what));
  return told;
}

describe("a write that fails", () => {
  it.each([
    ["the store's refusal", () => new module.StorageFullError()],
    ["the web view's refusal", () => new DOMException("The quota has been exceeded.", "QuotaExceededError")],
  ])("for lack of room (%s) is told, and answers that nothing was saved", (_, refusal) => {
    const told = follow();
    expect(module.saveOrTell(profile, () => {
      throw refusal();
    })).toBe(false);
    expect(module.savedOrTold(language, () => {
      throw refusal();
    })).toBeNull();
    expect(told).toEqual([profile, language]);
  });

  it.each([
    ["a storage the page may not use", () => new DOMException("The operation is insecure.", "SecurityError")],
    ["a fault of the program", () => new TypeError("record.map is not a function")],
    ["any other failure", () => new Error("disk I/O")],
  ])("for another reason (%s) goes on as the error it is, and is not told", (_, failure) => {
    const told = follow();
    const error = failure();
    expect(() =>
      module.saveOrTell(profile, () => {
        throw error;
      }),
    ).toThrow(error);
    expect(() =>
      module.savedOrTold(profile, () => {
        throw error;
      }),
    ).toThrow(error);
    expect(told).toEqual([]);
  });

  it("that holds answers what it stored, and tells nothing", () => {
    const told = follow();
    expect(module.saveOrTell(profile, () => {})).toBe(true);
    expect(module.savedOrTold(profile, () => 7)).toBe(7);
    expect(told).toEqual([]);
  });
});

describe("what is told before anyone listens", () => {
  it("reaches the first listener once, in order, and no listener after it", () => {
    module.tellStorageFull(profile);
    module.tellStorageFull(language);
    const first = follow();
    expect(first).toEqual([profile, language]);
    const later = follow();
    expect(later).toEqual([]);
    // What is told from then on reaches each listener once.
    module.tellStorageFull(profile);
    expect(first).toEqual([profile, language, profile]);
    expect(later).toEqual([profile]);
  });

  it("waits again once the last listener has gone, as the frame does between two drawings", () => {
    const stop = module.onStorageFull(() => {});
    stop();
    module.tellStorageFull(profile);
    expect(follow()).toEqual([profile]);
  });
});
