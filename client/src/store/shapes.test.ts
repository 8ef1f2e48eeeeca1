import { beforeEach, describe, expect, it } from "vitest";
import { installFakeWindow, type FakeWindow } from "../test/fakeWindow";
import {
  getBatch,
  getEval,
  initStore,
  launchDraftPrefix,
  loadBatches,
  loadEvals,
  loadFavorites,
  loadLaunchDraft,
  loadPrefs,
  loadProfile,
  storageKeys,
} from "./store";

let fake: FakeWindow;

beforeEach(() => {
  fake = installFakeWindow();
});

/** Stores the records as they stand, then starts the store as a page load does. */
function store(entries: Record<string, unknown>): void {
  for (const [key, value] of Object.entries(entries)) fake.storage.setItem(key, JSON.stringify(value));
  initStore();
  fake.events.length = 0;
}

const evalDefaults = {
  chipLabel: "",
  chipBg: "#3B82F6",
  chipColor: "#ffffff",
  name: "",
  note: "",
  jdPreview: "",
  jd: "",
  status: "active",
  prefs: [],
  redlines: [],
  createdAt: "",
  deleted: false,
  deletedAt: null,
  detailPage: "evaluation-detail-v7.html",
};

const batchDefaults = {
  evalName: "",
  status: "",
  dateStr: "",
  timeStr: "",
  endStr: "",
  resumeCount: 0,
  candidates: [],
  progress: 0,
  total: 0,
  phase: "",
  runsCount: 1,
  jdSnapshot: "",
  prefsSnapshot: [],
  redlinesSnapshot: [],
  folderSnapshot: "",
  fileNames: [],
  files: [],
  rubricSnapshot: null,
  rubricSnapshotHash: null,
};

const doneDefaults = {
  name: "",
  fileName: "",
  filePath: "",
  status: "done",
  total: 0,
  hardTotal: 0,
  softTotal: 0,
  dimensions: [],
  fileSize: 0,
  charCount: 0,
  summary: "",
  pros: [],
  cons: [],
  redLineTriggered: false,
  redLineReason: null,
};

const favoriteDefaults = {
  id: "",
  candidateName: "",
  fileName: "",
  filePath: "",
  evalId: "",
  evalName: "",
  batchId: "",
  scores: { hardTotal: 0, softTotal: 0, total: 0, dimensions: [] },
  summary: "",
  pros: [],
  cons: [],
  redLineTriggered: false,
  redLineReason: null,
  savedAt: "",
};

const draftKey = `${launchDraftPrefix}E00001`;

describe("stored records of the wrong shape", () => {
  it.each<[string, string, unknown, () => unknown, unknown]>([
    [
      "an evaluation whose every field has the wrong type",
      storageKeys.evals,
      [
        {
          id: "E00001",
          chipLabel: 7,
          chipBg: null,
          chipColor: [],
          name: { zh: "Java" },
          note: 1,
          jdPreview: false,
          jd: {},
          status: 3,
          prefs: "Go",
          redlines: { a: 1 },
          createdAt: 0,
          deleted: "yes",
          deletedAt: 5,
          detailPage: null,
          rubricDirty: "no",
          folderPath: 9,
          resumeCount: "3",
          files: {},
          rubricCompiledAt: 1,
        },
      ],
      loadEvals,
      [
        {
          id: "E00001",
          ...evalDefaults,
          rubricDirty: false,
          folderPath: "",
          resumeCount: 0,
          files: [],
          rubricCompiledAt: "",
        },
      ],
    ],
    [
      "an evaluation with nothing but an id, and one that is not a record",
      storageKeys.evals,
      [{ id: "E00002" }, "E00003", null],
      loadEvals,
      [{ id: "E00002", ...evalDefaults }],
    ],
    [
      "preferences, red lines and files with entries of the wrong type",
      storageKeys.evals,
      [
        {
          ...evalDefaults,
          id: "E00004",
          prefs: [{ text: 1, weight: "9" }, "Go", null, { text: "Rust", weight: 8 }],
          redlines: ["no juniors", 2, null, ""],
          files: [{ name: "a.pdf", size: "12" }, 4],
        },
      ],
      loadEvals,
      [
        {
          ...evalDefaults,
          id: "E00004",
          prefs: [
            { text: "", weight: 5 },
            { text: "Rust", weight: 8 },
          ],
          redlines: ["no juniors", ""],
          files: [{ name: "a.pdf", size: 0, path: "", charEstimate: 0 }],
        },
      ],
    ],
    [
      "a batch whose candidates are a number and whose snapshot is a text",
      storageKeys.batches,
      [{ id: "B00001", evalId: "E00001", candidates: 5, rubricSnapshot: "frozen", deleted: "no", abortReason: 3 }],
      loadBatches,
      [{ id: "B00001", evalId: "E00001", ...batchDefaults, deleted: false, abortReason: null }],
    ],
    [
      "candidates of the wrong shape, done and failed",
      storageKeys.batches,
      [
        {
          ...batchDefaults,
          id: "B00002",
          evalId: "E00001",
          candidates: [
            { status: "done", name: { first: "Li" }, total: "88", dimensions: null, pros: "fast", cons: [1, "slow"] },
            { status: "error", name: "b", error: 3, total: null, dimensions: null },
            7,
          ],
          prefsSnapshot: [{ text: "Go", weight: null }],
          redlinesSnapshot: [false],
          fileNames: ["a.pdf", 1],
          rubricSnapshot: { snapshot_id: 4, hash: ["sha256:"], content: { dimensions: {} } },
        },
      ],
      loadBatches,
      [
        {
          ...batchDefaults,
          id: "B00002",
          evalId: "E00001",
          candidates: [
            { ...doneDefaults, cons: ["slow"] },
            { name: "b", fileName: "", filePath: "", status: "error", error: "", total: 0, hardTotal: 0, softTotal: 0, dimensions: [] },
          ],
          prefsSnapshot: [{ text: "Go", weight: 5 }],
          fileNames: ["a.pdf"],
          rubricSnapshot: {
            snapshot_id: "",
            evaluation_id: "",
            batch_id: "",
            frozen_at: "",
            hash: "",
            content: { dimensions: {} },
          },
        },
      ],
    ],
    [
      "dimensions with values of the wrong type, which keep the fields they leave out",
      storageKeys.batches,
      [
        {
          ...batchDefaults,
          id: "B00003",
          evalId: "E00001",
          candidates: [{ ...doneDefaults, dimensions: [{ id: "hard.go", score: "8", reason: { a: 1 } }, { weight: 0.5 }, "x"] }],
        },
      ],
      loadBatches,
      [
        {
          ...batchDefaults,
          id: "B00003",
          evalId: "E00001",
          candidates: [{ ...doneDefaults, dimensions: [{ id: "hard.go", score: 0, reason: "" }, { weight: 0.5 }] }],
        },
      ],
    ],
    [
      "favourites whose scores are a text or hold texts",
      storageKeys.favorites,
      [
        { id: "fav_1", scores: "high", pros: {}, redLineTriggered: "no", redLineReason: 0 },
        { ...favoriteDefaults, id: "fav_2", scores: { total: "90", hardTotal: 40, dimensions: [{ score: "8" }] } },
        [1, 2],
      ],
      loadFavorites,
      [
        { ...favoriteDefaults, id: "fav_1" },
        { ...favoriteDefaults, id: "fav_2", scores: { total: 0, hardTotal: 40, softTotal: 0, dimensions: [{ score: 0 }] } },
      ],
    ],
    [
      "preferences of the wrong types, whose locale is then left out",
      storageKeys.prefs,
      { fontSize: "2", locale: 5, analyticsOptOut: "yes" },
      loadPrefs,
      { fontSize: 0, analyticsOptOut: false },
    ],
    ["preferences that are a list", storageKeys.prefs, [2], loadPrefs, { fontSize: 0 }],
    [
      "a profile of the wrong types",
      storageKeys.profile,
      { name: { first: "Li" }, company: 1, email: null },
      loadProfile,
      { name: "", company: "", email: "" },
    ],
    ["a profile that is a text", storageKeys.profile, "Li", loadProfile, {}],
    [
      "a launch draft of the wrong types",
      draftKey,
      { checkedByName: ["a.pdf"], search: 3 },
      () => loadLaunchDraft("E00001"),
      { checkedByName: {}, search: "" },
    ],
    [
      "a launch draft with choices that are not booleans",
      draftKey,
      { checkedByName: { "a.pdf": "yes", "b.pdf": false, "c.pdf": null } },
      () => loadLaunchDraft("E00001"),
      { checkedByName: { "b.pdf": false }, search: "" },
    ],
    ["a launch draft that is a number", draftKey, 3, () => loadLaunchDraft("E00001"), null],
  ])("%s reads as the defaults", (_, key, stored, read, expected) => {
    store({ [key]: stored });
    const text = fake.storage.getItem(key);
    expect(read()).toEqual(expected);
    // Reading writes nothing back: the next ordinary save stores the fixed form.
    expect(fake.storage.getItem(key)).toBe(text);
    expect(fake.events).toEqual([]);
  });

  it("hands every screen the same fixed record objects", () => {
    store({
      [storageKeys.evals]: [{ id: "E00001", name: 5 }],
      [storageKeys.batches]: [{ id: "B00001", candidates: null }],
    });
    const [record] = loadEvals();
    expect(getEval("E00001")).toBe(record);
    expect(loadEvals()[0]).toBe(record);
    expect(record!.name).toBe("");
    expect(getBatch("B00001")).toBe(loadBatches()[0]);
    expect(getBatch("B00001")!.candidates).toEqual([]);
  });
});

describe("well-formed stored records", () => {
  const dimension = { id: "hard.go", name_internal: "Go", weight: 0.25, score: 80, reason: "ok", extra: 1 };
  const candidate = { ...doneDefaults, name: "Li", fileName: "Li.pdf", total: 81.5, dimensions: [dimension], kept: "x" };
  const failed = { name: "b", fileName: "b.pdf", filePath: "/r/b.pdf", status: "error", error: "网络错误", total: 0, hardTotal: 0, softTotal: 0, dimensions: [] };
  const records = {
    [storageKeys.evals]: [
      {
        id: "E00001",
        ...evalDefaults,
        chipLabel: "J",
        name: "Java",
        status: "archived",
        prefs: [{ text: "Go", weight: 9, note: "kept" }],
        redlines: ["", "no juniors"],
        deletedAt: "2026-12-01T08:00:00.000Z",
        rubricDirty: true,
        folderPath: "/r",
        resumeCount: 1,
        files: [{ name: "Li.pdf", path: "/r/Li.pdf", size: 800, charEstimate: 100 }],
        finalRubric: { content: [1, "two"], evaluation_id: "E00001" },
        rubricClassification: "anything",
        rubricCompiledAt: "2026-12-01T08:00:00.000Z",
        fromAnOlderBuild: { a: [1] },
      },
    ],
    [storageKeys.batches]: [
      {
        id: "B00001",
        evalId: "E00001",
        ...batchDefaults,
        status: "done",
        candidates: [candidate, failed],
        prefsSnapshot: [{ text: "Go", weight: 9 }],
        rubricSnapshot: {
          snapshot_id: "B00001-rubric-v1",
          evaluation_id: "E00001",
          batch_id: "B00001",
          frozen_at: "2026-12-01T08:00:00.000Z",
          hash: "sha256:00",
          content: { dimensions: { hard: [] } },
        },
        rubricSnapshotHash: "sha256:00",
        abortRequested: false,
        abortReason: null,
        deleted: true,
        deletedAt: "2026-12-02T08:00:00.000Z",
        peerField: null,
      },
    ],
    [storageKeys.favorites]: [
      { ...favoriteDefaults, id: "fav_1", scores: { hardTotal: 40, softTotal: 41, total: 81, dimensions: [dimension] }, redLineReason: "r" },
    ],
    [storageKeys.prefs]: { fontSize: 2, locale: "en", analyticsOptOut: true, theme: "light" },
    [storageKeys.profile]: { name: "Li", company: "Lanxi", email: "li@example.com", phone: "1" },
    [draftKey]: { checkedByName: { "Li.pdf": true }, search: "li", scroll: 3 },
  };

  it("come back unchanged, field order and undeclared fields included", () => {
    store(records);
    const read = {
      [storageKeys.evals]: loadEvals(),
      [storageKeys.batches]: loadBatches(),
      [storageKeys.favorites]: loadFavorites(),
      [storageKeys.prefs]: loadPrefs(),
      [storageKeys.profile]: loadProfile(),
      [draftKey]: loadLaunchDraft("E00001"),
    };
    expect(read).toEqual(records);
    for (const [key, value] of Object.entries(read)) expect(JSON.stringify(value)).toBe(fake.storage.getItem(key));
  });
});
