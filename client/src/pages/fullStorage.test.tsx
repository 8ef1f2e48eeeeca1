// @vitest-environment jsdom
// A full storage, on every screen where the user saves something: each step the storage cannot
// take is told in the current language, with the ways out, and the screen shows nothing as saved
// that was not: the stored texts stay exactly as they were.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sampleBatch, sampleEval } from "../batch/fakes";
import { onboardingSeenKey } from "../frame/WelcomeOverlay";
import type * as Platform from "../platform";
import type { Candidate, Eval } from "../store/records";
import { deletionReserveKey, initStore, storageKeys } from "../store/store";
import { domRootPerTest } from "../test/domRoot";
import { wholeApp } from "../test/wholeApp";
import { MemoryStorage } from "../test/fakeWindow";

vi.mock("../telemetry", () => ({ track: () => {} }));
// The native commands never answer, so that no background compile writes while a page is shown;
// the folder's scan finds a resume that was added since the folder was linked.
vi.mock("../platform", async (original) => ({
  ...(await original<typeof Platform>()),
  invokeCommand: () => new Promise(() => {}),
  scanFolder: () =>
    Promise.resolve([
      { name: "李娜.pdf", path: "/r/李娜.pdf", size_bytes: 800 },
      { name: "新人_999.pdf", path: "/r/新人_999.pdf", size_bytes: 1_600 },
    ]),
}));
vi.mock("../updater", () => ({
  getUpdaterState: () => ({ status: "idle", update: null, progress: null, error: null }),
  subscribeUpdater: () => () => {},
  installAndRelaunch: () => Promise.resolve(),
}));

const files = [{ name: "李娜.pdf", path: "/r/李娜.pdf", size: 800, charEstimate: 100 }];
const candidate = {
  name: "李娜",
  fileName: "李娜.pdf",
  filePath: "/r/李娜.pdf",
  status: "done",
  total: 81,
  hardTotal: 40,
  softTotal: 41,
  dimensions: [],
  summary: "经验扎实",
  pros: [],
  cons: [],
  redLineTriggered: false,
  redLineReason: null,
} as unknown as Candidate;

/** The ways out that the notice names, in the order that works. */
const waysOut = [
  "在「设置 › 数据管理」中导出 JSON 备份，它保留全部数据",
  "在评测页的「批次记录」中逐个删除批次，再删除该评测，它就移出存储；已删除的评测随最后一个批次移出",
  "备份之后，可在同一页清除所有本地数据，释放全部空间",
];

const dom = domRootPerTest();
let storage: MemoryStorage;

/** The storage of a user whose evaluation has these batches, filled to the last byte. */
function fullStorage(batchIds: string[] = ["B00001"], evalFields: Partial<Eval> = {}): void {
  storage = new MemoryStorage();
  Object.defineProperty(window, "localStorage", { configurable: true, value: storage });
  storage.setItem(onboardingSeenKey, "1");
  storage.setItem(storageKeys.evals, JSON.stringify([sampleEval(files, evalFields)]));
  const batches = batchIds.map((id) =>
    sampleBatch(files, { id, evalName: "后端", status: "done", endStr: "09:10", candidates: [candidate], progress: 1, phase: "scoring" }),
  );
  storage.setItem(storageKeys.batches, JSON.stringify(batches));
  storage.setItem(storageKeys.favorites, "[]");
  storage.setItem(storageKeys.evalSeq, "1");
  storage.setItem(storageKeys.batchSeq, String(batchIds.length));
  initStore();
  storage.leaveRoom(0);
}

beforeEach(() => {
  fullStorage();
  vi.spyOn(console, "error");
});

afterEach(() => {
  dom.render(null);
});

const { visit, click, texts, untilShown } = wholeApp(dom);

/** Types into a field as the browser reports it to React: the value, then an input event. */
async function type(selector: string, value: string): Promise<void> {
  const field = dom.container.querySelector<HTMLInputElement | HTMLSelectElement>(selector);
  if (!field) throw new Error(`no field at ${selector}`);
  const prototype = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(field, value);
    field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
    await Promise.resolve();
  });
}

interface Step {
  path: string;
  /** What the storage is like before the step, when not as the test starts it. */
  before?(): void;
  act(): Promise<void>;
  /** What the notice says was not saved. */
  told: string;
  /** What the screen shows afterwards: nothing as saved. */
  check(): void;
}

function useUpDeletionRoom(): void {
  storage.removeItem(deletionReserveKey);
  storage.leaveRoom(0);
}

const steps: Record<string, Step> = {
  "a new evaluation": {
    path: "/",
    act: () => click(".topbar-actions .btn-primary"),
    told: "新评测未创建。",
    check: () => {
      expect(texts(".topbar-title")).toEqual(["全部评测"]);
      expect(texts(".s-chip")).toHaveLength(1);
    },
  },
  "a copy of an evaluation": {
    path: "/evaluation/E00001",
    act: () => click(".btn-duplicate"),
    told: "「后端」的副本未创建。",
    check: () => expect(texts(".s-chip")).toHaveLength(1),
  },
  "a name typed on the evaluation page": {
    path: "/evaluation/E00001",
    act: () => type("#eval-name", "后端工程师"),
    told: "对「后端」的修改未保存。",
    // The field keeps what was typed; the sidebar shows the stored evaluation.
    check: () => expect(dom.container.querySelector(".s-chip")?.getAttribute("aria-label")).toBe("后端"),
  },
  "archiving an evaluation": {
    path: "/evaluation/E00001",
    act: async () => {
      await click(".btn-archive");
      await click(".modal-confirm");
    },
    told: "对「后端」的修改未保存。",
    check: () => expect(dom.container.querySelector(".is-archived")).toBeNull(),
  },
  // Deletions fit in the room kept for them; once that is used up, they are refused as any write.
  "deleting an evaluation, once the room kept for deletions is used up": {
    path: "/evaluation/E00001",
    before: useUpDeletionRoom,
    act: async () => {
      await click(".btn-danger");
      await click(".modal-confirm");
    },
    told: "「后端」未删除。",
    check: () => expect(texts(".eval-status-badge")).toEqual(["进行中"]),
  },
  "the folder's fresh list, read when the launch dialog opens": {
    path: "/evaluation/E00001",
    act: async () => {
      await click(".topbar-actions .btn-primary");
      await untilShown(".pdf-item");
    },
    told: "「后端」的最新简历列表未保存。",
    // This launch is still offered what the folder holds now.
    check: () => {
      expect(texts(".pdf-item .pdf-name")).toEqual(["李娜.pdf", "新人_999.pdf"]);
      expect(texts(".btn-launch-go")).toEqual(["开始执行 2 份"]);
    },
  },
  "deleting a batch, once the room kept for deletions is used up": {
    path: "/evaluation/E00001",
    before: useUpDeletionRoom,
    act: async () => {
      await click(".bv-tab", 1);
      await click(".batch-delete-btn");
      await click(".modal-confirm");
    },
    told: "批次 B00001 未删除。",
    check: () => expect(dom.container.querySelectorAll(".batch-card")).toHaveLength(1),
  },
  "a star in the result drawer": {
    path: "/batch/B00001",
    act: async () => {
      await click(".candidate-row");
      await click(".drawer-fav-btn");
    },
    told: "「李娜」的收藏变更未保存。",
    check: () => expect(dom.container.querySelector(".drawer-fav-btn")?.classList.contains("active")).toBe(false),
  },
  "the profile": {
    path: "/settings",
    act: async () => {
      await type(".set-input", "何川");
      await click(".set-row-actions .set-btn-primary");
    },
    told: "个人资料未保存。",
    check: () => {
      expect(dom.container.querySelector(".set-toast.show")).toBeNull();
      expect(dom.container.querySelector<HTMLButtonElement>(".set-row-actions .set-btn-primary")?.disabled).toBe(false);
    },
  },
  "the text size": {
    path: "/settings",
    act: async () => {
      await click('.set-nav-item[data-item="appearance"]');
      await type(".set-font-range", "2");
      await click(".set-font-save-row .set-btn-primary");
    },
    told: "字体大小未保存。",
    check: () => {
      expect(dom.container.querySelector(".set-toast.show")).toBeNull();
      expect(dom.container.querySelector(".set-font-save-row")).not.toBeNull();
      expect(dom.container.querySelector<HTMLElement>(".main")?.style.zoom).not.toBe("1.15");
    },
  },
  "the interface language": {
    path: "/settings",
    act: async () => {
      await click('.set-nav-item[data-item="appearance"]');
      await type("select.set-input", "en");
    },
    told: "界面语言未保存。",
    check: () => expect(texts(".topbar-title")).toEqual(["设置"]),
  },
  "closing a chip in the sidebar": {
    path: "/",
    act: () => click(".chip-close"),
    told: "「后端」未从侧栏关闭。",
    check: () => expect(texts(".s-chip")).toHaveLength(1),
  },
};

describe("a full storage", () => {
  it.each(Object.entries(steps))("refuses %s, says so, and shows nothing as saved", { timeout: 60_000 }, async (_, step) => {
    step.before?.();
    const stored = storage.snapshot();
    await visit(step.path);
    await step.act();

    expect(texts(".storage-notice-lost li")).toEqual([step.told]);
    expect(texts(".storage-notice-ways li")).toEqual(waysOut);
    step.check();
    expect(storage.snapshot()).toEqual(stored);
    expect(console.error).not.toHaveBeenCalled();

    await click(".storage-notice .modal-confirm");
    expect(dom.container.querySelector(".storage-notice")).toBeNull();
  });

  it("names a refusal once however often it comes, and each other one beside it", async () => {
    await visit("/evaluation/E00001");
    // Longer names each, so that none fits where the stored one was.
    await type("#eval-name", "后端工");
    await type("#eval-name", "后端工程");
    await click(".btn-duplicate");
    expect(texts(".storage-notice-lost li")).toEqual(["对「后端」的修改未保存。", "「后端」的副本未创建。"]);
  });
});

// The way out that the notice names, followed as it says with no byte free: every deletion goes
// through, untold, and the last one frees the evaluation's room, where a new evaluation fits.
describe("the way out of a full storage", () => {
  const batchIds = ["B00003", "B00002", "B00001"];
  const storedIds = (key: string) => (JSON.parse(storage.getItem(key)!) as { id: string }[]).map((r) => r.id);
  const liveCards = () => texts(".batch-card:not(.deleted) .id-badge");

  async function deleteBatchesOneByOne(): Promise<void> {
    await click(".bv-tab", 1);
    for (const [k, batchId] of batchIds.entries()) {
      expect(liveCards()[0]).toBe(batchId);
      await click(".batch-delete-btn");
      expect(texts(".modal-title")).toEqual([`删除批次 ${batchId}？`]);
      await click(".modal-confirm");
      expect(dom.container.querySelector(".storage-notice")).toBeNull();
      if (k < batchIds.length - 1) expect(liveCards()).toEqual(batchIds.slice(k + 1));
    }
  }

  it.each<[string, Partial<Eval>, () => Promise<void>]>([
    [
      "a live evaluation: its batches one by one on the batches tab, then the evaluation",
      {},
      async () => {
        await visit("/evaluation/E00001");
        await deleteBatchesOneByOne();
        expect(texts(".batch-empty-title")).toEqual(["还没有批次"]);
        await click(".bv-tab", 0);
        await click(".settings-footer .btn-danger");
        await click(".modal-confirm");
      },
    ],
    [
      "a deleted evaluation, opened from the home page's deleted section: its batches one by one, the last taking it along",
      { deleted: true, deletedAt: "2026-12-10T08:00:00.000Z" },
      async () => {
        await visit("/");
        await click('.section-header[data-section="deleted"]');
        await click('.eval-row[data-eval-id="E00001"]');
        expect(texts(".eval-status-badge")).toEqual(["已删除"]);
        await deleteBatchesOneByOne();
      },
    ],
  ])("%s", { timeout: 60_000 }, async (_, evalFields, wayOut) => {
    fullStorage(batchIds, evalFields);
    const full = storage.usedBytes();
    await wayOut();

    expect(texts(".topbar-title")).toEqual(["全部评测"]);
    expect(dom.container.querySelector(".storage-notice")).toBeNull();
    expect(storedIds(storageKeys.evals)).toEqual([]);
    expect(storedIds(storageKeys.batches)).toEqual([]);
    expect(storage.usedBytes()).toBeLessThan(full / 2);
    // The room is free: a new evaluation is created, and its page opens.
    await click(".topbar-actions .btn-primary");
    expect(texts(".eval-status-badge")).toEqual(["进行中"]);
    expect(storedIds(storageKeys.evals)).toEqual(["E00002"]);
    expect(console.error).not.toHaveBeenCalled();
  });
});

