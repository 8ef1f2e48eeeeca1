import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeWindow, type FakeWindow } from "../../test/fakeWindow";
import type { Batch, Candidate, Eval, Favorite } from "../../store/records";
import { createBatch, initStore, loadBatches, loadEvals, nextEvalId, saveBatches, saveEvals, storeUpdateEvent } from "../../store/store";
import {
  backupDocument,
  backupFileName,
  clearAllData,
  dataOverview,
  exportAllData,
  storageSizeMB,
  type BackupServices,
} from "./dataManagement";

let fake: FakeWindow;

beforeEach(() => {
  fake = installFakeWindow();
});

describe("dataOverview", () => {
  it("counts live evaluations and batches, and the candidates of every batch", () => {
    const candidates = (n: number) => Array.from({ length: n }, () => ({}) as Candidate);
    const evals = [{ deleted: false }, { deleted: true }, { deleted: false }] as Eval[];
    const batches = [
      { candidates: candidates(3) },
      { candidates: candidates(2), deleted: true },
      { candidates: undefined },
    ] as unknown as Batch[];
    expect(dataOverview(evals, batches, [{} as Favorite])).toEqual({ evals: 2, batches: 2, resumes: 5, favorites: 1 });
    expect(dataOverview([], [], [])).toEqual({ evals: 0, batches: 0, resumes: 0, favorites: 0 });
  });
});

describe("storageSizeMB", () => {
  it("counts two bytes per character of the client's keys only", () => {
    expect(storageSizeMB(fake.storage)).toBe("0.00");
    fake.storage.setItem("brivel_evals", "x".repeat(262_144)); // 0.5 MB
    fake.storage.setItem("brivel_launch_draft_E00001", "é".repeat(131_072)); // 0.25 MB
    fake.storage.setItem("other_key", "x".repeat(1_000_000));
    expect(storageSizeMB(fake.storage)).toBe("0.75");
    fake.storage.setItem("brivel_prefs", "{}");
    expect(storageSizeMB(fake.storage)).toBe("0.75");
  });
});

describe("backupDocument", () => {
  const now = new Date("2026-12-15T23:30:00.123Z");
  afterEach(() => vi.unstubAllEnvs());

  it("holds the present record keys in their order, then the stamp and the version", () => {
    fake.storage.setItem("brivel_prefs", '{"fontSize":1,"locale":"en"}');
    fake.storage.setItem("brivel_evals", '[{"id":"E00001"}]');
    fake.storage.setItem("brivel_eval_seq", "1");
    // The room kept for batch runs and for deletions is no record.
    fake.storage.setItem("brivel_batch_reserve_B00001", '"留留"');
    fake.storage.setItem("brivel_deletion_reserve", '"留留"');
    const doc = backupDocument(fake.storage, now);
    expect(Object.keys(doc)).toEqual(["brivel_evals", "brivel_prefs", "_exportedAt", "_version"]);
    expect(doc).toEqual({
      brivel_evals: [{ id: "E00001" }],
      brivel_prefs: { fontSize: 1, locale: "en" },
      _exportedAt: "2026-12-15T23:30:00.123Z",
      _version: "v0.1.0-beta",
    });
  });

  it("keeps a stored text that is not JSON as that text", () => {
    fake.storage.setItem("brivel_batches", "[{broken");
    fake.storage.setItem("brivel_profile", "");
    expect(backupDocument(fake.storage, now)).toMatchObject({ brivel_batches: "[{broken", brivel_profile: "" });
  });

  it("names the file by the local date, while the stamp is UTC", () => {
    vi.stubEnv("TZ", "Asia/Shanghai");
    // 00:30 on the 16th in Shanghai is still the 15th in UTC.
    const justAfterMidnight = new Date("2026-12-15T16:30:00.000Z");
    expect(backupFileName(justAfterMidnight)).toBe("brivel-export-20261216.json");
    expect(backupDocument(fake.storage, justAfterMidnight)._exportedAt).toBe("2026-12-15T16:30:00.000Z");
  });
});

describe("exportAllData", () => {
  function services(overrides: Partial<BackupServices> = {}) {
    const calls = {
      dialog: [] as unknown[],
      written: [] as [string, string][],
      downloaded: [] as [string, string][],
    };
    const io: BackupServices = {
      storage: fake.storage,
      now: () => new Date(2026, 11, 15, 10, 0),
      saveDialog: (options) => {
        calls.dialog.push(options);
        return Promise.resolve("/home/u/backup.json");
      },
      writeTextFile: (path, text) => {
        calls.written.push([path, text]);
        return Promise.resolve();
      },
      offerDownload: (text, name) => calls.downloaded.push([text, name]),
      ...overrides,
    };
    return { io, calls };
  }

  beforeEach(() => fake.storage.setItem("brivel_evals", '[{"id":"E00001"}]'));

  it("writes the indented document to the chosen path", async () => {
    const { io, calls } = services();
    await exportAllData(io);
    expect(calls.dialog).toEqual([
      { defaultPath: "brivel-export-20261215.json", filters: [{ name: "JSON", extensions: ["json"] }] },
    ]);
    expect(calls.written).toHaveLength(1);
    const [path, text] = calls.written[0]!;
    expect(path).toBe("/home/u/backup.json");
    expect(text).toBe(JSON.stringify(JSON.parse(text), null, 2));
    expect(JSON.parse(text)).toMatchObject({ brivel_evals: [{ id: "E00001" }], _version: "v0.1.0-beta" });
    expect(calls.downloaded).toEqual([]);
  });

  it("writes nothing and offers nothing when the dialog is cancelled", async () => {
    const { io, calls } = services({ saveDialog: () => Promise.resolve(null) });
    await exportAllData(io);
    expect(calls.written).toEqual([]);
    expect(calls.downloaded).toEqual([]);
  });

  it.each([
    ["the dialog fails", { saveDialog: () => Promise.reject(new Error("unsupported_in_browser:dialog|save")) }],
    ["the write fails", { writeTextFile: () => Promise.reject(new Error("permission denied")) }],
  ])("offers the same file as a download when %s", async (_, overrides: Partial<BackupServices>) => {
    const { io, calls } = services(overrides);
    await expect(exportAllData(io)).resolves.toBeUndefined();
    expect(calls.downloaded).toHaveLength(1);
    const [text, name] = calls.downloaded[0]!;
    expect(name).toBe("brivel-export-20261215.json");
    expect(JSON.parse(text)).toMatchObject({ brivel_evals: [{ id: "E00001" }] });
  });
});

describe("clearAllData", () => {
  it("removes every client key, leaves the others, starts the store afresh and goes home", () => {
    initStore();
    saveEvals([{ id: "E00001" } as Eval]);
    // With the room kept for its run and for its deletion.
    createBatch((id) => ({ id, evalId: "E00001", status: "running" }) as Batch);
    expect(fake.storage.getItem("brivel_deletion_reserve")).not.toBeNull();
    for (const key of ["brivel_eval_seq", "brivel_sidebar_closed", "brivel_onboarding_seen", "brivel_first_launch_done"]) {
      fake.storage.setItem(key, "1");
    }
    fake.storage.setItem("brivel_launch_draft_E00001", "{}");
    fake.storage.setItem("bv-updater-mock-ready", "1");
    loadEvals(); // the cache now holds the old record
    fake.events.length = 0;

    const navigate = vi.fn();
    clearAllData(navigate);

    expect(navigate).toHaveBeenCalledWith("/");
    const keys = Array.from({ length: fake.storage.length }, (_, i) => fake.storage.key(i)).sort();
    expect(keys).toEqual(["brivel_batches", "brivel_evals", "brivel_favorites", "bv-updater-mock-ready"]);
    expect(fake.storage.getItem("brivel_evals")).toBe("[]");
    expect(fake.events).toContain(storeUpdateEvent);
    // No earlier record comes back with the next save, and ids start again.
    expect(loadEvals()).toEqual([]);
    saveBatches(loadBatches());
    expect(fake.storage.getItem("brivel_batches")).toBe("[]");
    expect(nextEvalId()).toBe("E00001");
  });
});
