// @vitest-environment jsdom
// Stored records as earlier builds wrote them, service answers as they were received, and hand
// edits: every screen shows them without a crash, with "--" where a value is missing, and reading
// them changes nothing, so that a save writes back exactly the text that was stored.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { sampleBatch, sampleEval, sampleSnapshot } from "../batch/fakes";
import { onboardingSeenKey } from "../frame/WelcomeOverlay";
import type * as Platform from "../platform";
import type { Candidate } from "../store/records";
import { initStore, loadBatches, loadEvals, loadFavorites, saveBatches, saveEvals, saveFavorites, storageKeys } from "../store/store";
import { domRootPerTest } from "../test/domRoot";
import { wholeApp } from "../test/wholeApp";

vi.mock("../telemetry", () => ({ track: () => {} }));
// The native commands never answer here, so that no background rubric compile writes to the
// evaluation while its page is shown, nor the launch dialog's read of the folder: every write the
// test sees is its own.
vi.mock("../platform", async (original) => {
  const never = () => new Promise<never>(() => {});
  return { ...(await original<typeof Platform>()), invokeCommand: never, scanFolder: never };
});
vi.mock("../updater", () => ({
  getUpdaterState: () => ({ status: "idle", update: null, progress: null, error: null }),
  subscribeUpdater: () => () => {},
  installAndRelaunch: () => Promise.resolve(),
}));

type Json = Record<string, unknown>;

function without(record: Json, ...fields: string[]): Json {
  return Object.fromEntries(Object.entries(record).filter(([name]) => !fields.includes(name)));
}

const files = [{ name: "李娜.pdf", path: "/r/李娜.pdf", size: 800, charEstimate: 100 }];

const evaluation = sampleEval(files, { prefs: [{ text: "熟悉 Go", weight: 8 }], redlines: ["不考虑外包"] }) as unknown as Json;

const done: Json = {
  name: "李娜",
  fileName: "李娜.pdf",
  filePath: "/r/李娜.pdf",
  fileSize: 800,
  charCount: 640,
  status: "done",
  total: 81,
  hardTotal: 40,
  softTotal: 41,
  dimensions: [],
  summary: "",
  pros: [],
  cons: [],
  redLineTriggered: false,
  redLineReason: null,
};

const snapshot = sampleSnapshot as unknown as Json;
const batch = sampleBatch(files, {
  evalName: "后端",
  status: "done",
  endStr: "09:10",
  candidates: [done as unknown as Candidate],
  progress: 1,
  phase: "scoring",
  jdSnapshot: "Go",
  prefsSnapshot: [{ text: "熟悉 Go", weight: 8 }],
  redlinesSnapshot: ["不考虑外包"],
  folderSnapshot: "/r",
}) as unknown as Json;

const favorite: Json = {
  id: "fav_1",
  candidateName: "李娜",
  fileName: "李娜.pdf",
  filePath: "/r/李娜.pdf",
  evalId: "E00001",
  evalName: "后端",
  batchId: "B00001",
  scores: { hardTotal: 40, softTotal: 41, total: 81, dimensions: [] },
  summary: "",
  pros: [],
  cons: [],
  redLineTriggered: false,
  redLineReason: null,
  savedAt: "2026-12-01T09:20:00.000Z",
};

interface Stored {
  evals: Json[];
  batches: Json[];
  favorites: Json[];
}

/** What a case checks on one screen, after the page has drawn (and, for a drawer, opened). */
type Check = (text: (selector: string) => string[]) => void;

interface Case {
  stored: Stored;
  home?: Check;
  evaluation?: Check;
  /** The launch dialog, opened from the evaluation page. */
  launch?: Check;
  batch?: Check;
  /** The result drawer of the first candidate row. */
  drawer?: Check;
  favorites?: Check;
  favDrawer?: Check;
}

const cases: Record<string, Case> = {
  "a batch of an earlier build without preference and red-line snapshots, its candidate without sub-totals": {
    stored: {
      evals: [evaluation],
      batches: [{ ...without(batch, "prefsSnapshot", "redlinesSnapshot"), candidates: [without(done, "hardTotal", "softTotal")] }],
      favorites: [],
    },
    batch: (text) => {
      expect(text(".c-sub")).toEqual(["硬实力 --", "软实力 --"]);
      // The snapshot falls back to the evaluation's preferences and red lines.
      expect(text(".pref-snap-row")).toEqual(["熟悉 Go权重 8"]);
      expect(text(".redline-snap-row")).toEqual(["不考虑外包"]);
    },
    // The bars show an absent sub-total as 0.
    drawer: (text) => expect(text(".drawer-sub-val")).toEqual(["0", "0"]),
  },
  "a batch launched without preferences or red lines keeps its empty snapshots": {
    stored: { evals: [evaluation], batches: [{ ...batch, prefsSnapshot: [], redlinesSnapshot: [] }], favorites: [] },
    batch: (text) => {
      expect(text(".pref-snapshot")).toEqual(["本次评测未设置 HR 偏好"]);
      expect(text(".redline-snapshot")).toEqual(["本次评测未设置红线规则"]);
    },
  },
  "dimensions, totals and lists as an odd service answer left them": {
    stored: {
      evals: [evaluation],
      batches: [
        {
          ...batch,
          candidates: [
            {
              ...done,
              total: "88",
              dimensions: [
                { id: "hard.go", name_internal: "Go", weight: null, score: "8", reason: null },
                { id: "soft.talk", weight: 0.25, score: null },
                { id: "custom.x", name_internal: "X", weight: 0.5, score: 7, reason: "ok" },
                null,
                "x",
              ],
              summary: null,
              pros: ["fast", 3],
              cons: null,
              redLineReason: 5,
            },
          ],
        },
      ],
      favorites: [],
    },
    home: (text) => expect(text(".top3-score")).toEqual(["--"]),
    evaluation: (text) => expect(text(".c-score")).toEqual(["--"]),
    batch: (text) => expect(text(".c-score-total")).toEqual(["--"]),
    drawer: (text) => {
      expect(text(".drawer-score")).toEqual(["--"]);
      expect(text(".drawer-dims summary")).toEqual(["查看维度细分（3）"]);
      // Hard and custom ones first, then soft; a score that is no number shows as missing.
      expect(text(".drawer-dim-head")).toEqual(["--Go权重 --%", "7X权重 50.0%", "--权重 25.0%"]);
      expect(text(".drawer-tag-pos")).toEqual(["fast"]);
    },
  },
  "a favourite without a total": {
    stored: {
      evals: [evaluation],
      batches: [batch],
      favorites: [{ ...favorite, scores: without(favorite.scores as Json, "total") }],
    },
    favorites: (text) => expect(text(".fav-row .fav-col-score")).toEqual(["--"]),
    favDrawer: (text) => expect(text(".fav-drawer-score-row")).toEqual(["--/ 100"]),
  },
  "a frozen snapshot whose rubric named no evaluation": {
    stored: { evals: [evaluation], batches: [{ ...batch, rubricSnapshot: without(snapshot, "evaluation_id") }], favorites: [] },
  },
  "records edited by hand with values of the wrong type": {
    stored: {
      evals: [{ ...evaluation, chipLabel: 7, name: { zh: "Java" }, note: ["n"], jdPreview: 5, prefs: "Go", redlines: { a: 1 }, createdAt: 0, files: [{ name: 1, size: "12" }, null] }],
      batches: [
        {
          ...batch,
          dateStr: {},
          timeStr: 9,
          resumeCount: "3",
          candidates: [{ ...done, name: { first: "Li" }, total: "9", hardTotal: null, pros: "fast", dimensions: { a: 1 } }, 7],
          prefsSnapshot: [{ text: 1, weight: "9" }, "Go"],
          redlinesSnapshot: [false, { text: "对象" }],
          files: "none",
        },
      ],
      favorites: [{ ...favorite, candidateName: ["Li"], scores: "high", pros: {}, evalName: 3, savedAt: 0 }],
    },
    home: (text) => {
      expect(text(".eval-name")).toEqual(["未命名评测"]);
      expect(text(".eval-chip")).toEqual(["新"]);
    },
    evaluation: (text) => expect(text(".eval-meta-item").at(-1)).toBe("--"),
    // The dialog opens over the stored list and offers the folder's fresh one once it is read.
    launch: (text) => expect(text(".launch-status")).toEqual(["正在读取文件夹中的最新文件…"]),
    batch: (text) => expect(text(".redline-snap-row")).toEqual(["false", "对象"]),
    favorites: (text) => expect(text(".fav-row .fav-col-score")).toEqual(["--"]),
  },
};

const dom = domRootPerTest();

function store(stored: Stored): Record<string, string> {
  window.localStorage.clear();
  window.localStorage.setItem(onboardingSeenKey, "1");
  const texts = {
    [storageKeys.evals]: JSON.stringify(stored.evals),
    [storageKeys.batches]: JSON.stringify(stored.batches),
    [storageKeys.favorites]: JSON.stringify(stored.favorites),
  };
  for (const [key, text] of Object.entries(texts)) window.localStorage.setItem(key, text);
  initStore();
  return texts;
}

const { visit, click, texts, untilShown } = wholeApp(dom);

const count = (selector: string) => dom.container.querySelectorAll(selector).length;

/** Opens the drawer of every row in turn; the check, when the case names one, sees the first. */
async function eachRow(selector: string, check: Check | undefined): Promise<void> {
  const rows = count(selector);
  if (check) expect(rows, `rows at ${selector}`).toBeGreaterThan(0);
  for (let row = 0; row < rows; row += 1) {
    await click(selector, row);
    if (row === 0) check?.(texts);
  }
}

beforeEach(() => {
  vi.spyOn(console, "error");
});

describe("stored records on every screen", () => {
  // Every screen in turn, with generous bounds for a busy machine.
  it.each(Object.entries(cases))("%s", { timeout: 120_000 }, async (_, c) => {
    const stored = store(c.stored);

    await visit("/");
    c.home?.(texts);

    await visit("/evaluation/E00001");
    await click(".bv-tab", 1);
    c.evaluation?.(texts);
    await click(".topbar-actions .btn-primary");
    await untilShown(".launch-modal");
    c.launch?.(texts);

    await visit("/batch/B00001");
    c.batch?.(texts);
    await eachRow(".candidate-row", c.drawer);

    await visit("/favorites");
    c.favorites?.(texts);
    await eachRow(".fav-row", c.favDrawer);

    await visit("/settings");
    await click('.set-nav-item[data-item="data"]');

    dom.render(null);
    expect(console.error).not.toHaveBeenCalled();
    // Reading changed nothing: an ordinary save writes back exactly what was stored.
    saveEvals(loadEvals());
    saveBatches(loadBatches());
    saveFavorites(loadFavorites());
    for (const [key, text] of Object.entries(stored)) expect(window.localStorage.getItem(key)).toBe(text);
  });
});
