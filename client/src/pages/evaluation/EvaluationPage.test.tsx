// @vitest-environment jsdom
import { act } from "react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n";
import type * as Platform from "../../platform";
import type { PdfFile } from "../../platform";
import type { Batch, Eval, ResumeFile } from "../../store/records";
import { getEval, initStore, readJson, saveBatches, storageKeys, updateEval } from "../../store/store";
import { recordsOf } from "../../store/values";
import { domRootPerTest } from "../../test/domRoot";
import { eventually } from "../../test/eventually";
import { EvaluationPage } from "./EvaluationPage";

// The folder as the native commands see it: each test says what the scan answers and whether the
// folder's path is there; the other commands answer from the browser preview.
const scanFolder = vi.hoisted(() => vi.fn<(path: string) => Promise<PdfFile[]>>());
const folderExists = vi.hoisted(() => vi.fn(() => Promise.resolve(true)));
vi.mock("../../platform", async (importOriginal) => {
  const original = await importOriginal<typeof Platform>();
  const invokeCommand = (name: string, args?: Record<string, unknown>) => (name === "check_file_exists" ? folderExists() : original.invokeCommand(name, args));
  return { ...original, scanFolder, invokeCommand };
});

const dom = domRootPerTest();

const draftKey = "brivel_launch_draft_E00001";

function seed(evaluation: Partial<Eval>, batches: Partial<Batch>[] = [], items: Record<string, unknown> = {}) {
  window.localStorage.clear();
  for (const [key, value] of Object.entries(items)) window.localStorage.setItem(key, JSON.stringify(value));
  window.localStorage.setItem(
    storageKeys.evals,
    JSON.stringify([{ id: "E00001", name: "后端", note: "", jd: "", prefs: [], redlines: [], status: "active", createdAt: "2026-12-01T08:00:00.000Z", deleted: false, ...evaluation }]),
  );
  window.localStorage.setItem(storageKeys.batches, JSON.stringify(batches));
  initStore();
  dom.render(
    <LocaleProvider>
      <MemoryRouter initialEntries={["/evaluation/E00001"]}>
        <Routes>
          <Route path="/evaluation/:evalId" element={<EvaluationPage />} />
          <Route path="/batch/:batchId" element={<p className="batch-page-marker" />} />
          <Route path="/" element={<p className="home-page-marker" />} />
        </Routes>
      </MemoryRouter>
    </LocaleProvider>,
  );
}

const $ = <T extends Element = HTMLElement>(selector: string) => dom.container.querySelector<T>(selector);

/** Types as a user would: through the element's own value setter, which React's tracker watches. */
function type(field: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const prototype = Object.getPrototypeOf(field) as object;
  act(() => {
    Reflect.set(prototype, "value", value, field);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const batch = (fields: Partial<Batch>): Partial<Batch> => ({ evalId: "E00001", dateStr: "2026-12-02", timeStr: "10:00", endStr: "10:05", candidates: [], ...fields });

const resume = (name: string): ResumeFile => ({ name, path: `/r/${name}`, size: 800, charEstimate: 100 });
const resumes = (...names: string[]) => names.map(resume);
const pdfsOf = (files: readonly ResumeFile[]): PdfFile[] => files.map((f) => ({ name: f.name, path: f.path, size_bytes: f.size }));
const storedEval = () => (readJson(storageKeys.evals) as Eval[])[0]!;
const storedNames = () => recordsOf(storedEval().files).map((f) => f.name);
const texts = (selector: string) => [...dom.container.querySelectorAll(selector)].map((element) => element.textContent);
const checked = () => [...dom.container.querySelectorAll<HTMLInputElement>(".pdf-item input")].map((box) => box.checked);

function storageTexts(): Record<string, string | null> {
  const all: Record<string, string | null> = {};
  for (let i = 0; i < window.localStorage.length; i += 1) {
    const key = window.localStorage.key(i)!;
    all[key] = window.localStorage.getItem(key);
  }
  return all;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

/** Answers a pending read of the folder with these files, and lets the page take the answer up. */
async function answerRead(read: ReturnType<typeof deferred<PdfFile[]>>, files: readonly ResumeFile[]) {
  read.resolve(pdfsOf(files));
  await act(() => vi.advanceTimersByTimeAsync(0));
}

/** The start button, as the user clicks it; answers once the dialog is there. */
async function openLaunch() {
  act(() => $<HTMLButtonElement>(".topbar-actions .btn-primary")!.click());
  await act(() => vi.advanceTimersByTimeAsync(0));
  await eventually(() => expect($(".launch-modal")).not.toBeNull());
}

const scanning = "正在读取文件夹中的最新文件…";

beforeEach(() => {
  vi.useFakeTimers();
  // Unless a test says otherwise, the folder holds what was stored when it was linked.
  scanFolder.mockReset().mockImplementation(() => Promise.resolve(pdfsOf(recordsOf(storedEval().files) as unknown as ResumeFile[])));
  folderExists.mockReset().mockImplementation(() => Promise.resolve(true));
});
afterEach(() => vi.useRealTimers());

describe("EvaluationPage", () => {
  it("compiles 1,500 ms after the last keystroke, from the job description as stored", async () => {
    seed({ jd: "旧的岗位描述" });
    const jd = $<HTMLTextAreaElement>(".field-textarea")!;
    await act(() => vi.advanceTimersByTimeAsync(1000));
    type(jd, "新的岗位描述 1");
    await act(() => vi.advanceTimersByTimeAsync(1000));
    type(jd, "新的岗位描述 2");
    await act(() => vi.advanceTimersByTimeAsync(1400));
    expect(getEval("E00001")?.rubricCompiledAt).toBeUndefined();
    // The preview's compile answers after 150 ms and echoes the job description it was sent.
    await act(() => vi.advanceTimersByTimeAsync(100 + 150));
    const rubric = getEval("E00001")?.finalRubric as { content: { jd_context: string } };
    expect(rubric.content.jd_context).toBe("旧的岗位描述");
    expect(jd.value).toBe("新的岗位描述 2");
  });

  it("does not compile a blank job description", async () => {
    seed({ jd: "   " });
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(getEval("E00001")?.rubricCompiledAt).toBeUndefined();
  });

  it("follows store events with its batch list only, never the form", () => {
    seed({ name: "后端" });
    expect($(".batch-empty")).not.toBeNull();
    act(() => {
      saveBatches([batch({ id: "B00001", status: "done" }) as Batch]);
      updateEval("E00001", { name: "别处改的名字" });
    });
    expect($(".batch-card .id-badge")?.textContent).toBe("B00001");
    expect($<HTMLInputElement>("#eval-name")?.value).toBe("后端");
    // One live batch: the archive button takes the readiness line's place.
    expect($(".readiness-line")).toBeNull();
    expect($(".btn-archive")?.textContent).toBe("归档");
  });

  it("shows a deleted evaluation read-only, without start button or footer, its batches still open and deletable", () => {
    seed({ deleted: true, jd: "JD" }, [batch({ id: "B00002", status: "aborted", abortReason: "网络错误", progress: 1, total: 3 })]);
    expect($(".deleted-banner")).not.toBeNull();
    expect($(".topbar-actions button")).toBeNull();
    expect($(".settings-footer")).toBeNull();
    expect($(".add-pref-btn")).toBeNull();
    expect($(".eval-status-badge")?.className).toBe("eval-status-badge deleted");
    expect(dom.container.querySelectorAll(".batch-delete-btn")).toHaveLength(1);
    expect($(".batch-card .candidate-chip")?.textContent).toBe("已终止（1/3 完成） · 网络错误");
    act(() => $(".batch-card")!.click());
    expect($(".batch-page-marker")).not.toBeNull();
  });

  const deleteBatch = (index: number) => {
    act(() => dom.container.querySelectorAll<HTMLButtonElement>(".batch-delete-btn")[index]!.click());
    expect($(".modal-title")?.textContent).toMatch(/^删除批次 B0000\d？$/);
    act(() => $<HTMLButtonElement>(".modal-confirm.red")!.click());
  };
  const storedIds = (key: string) => (JSON.parse(window.localStorage.getItem(key)!) as { id: string }[]).map((r) => r.id);

  it("deletes a deleted evaluation's batches one by one, the last taking the evaluation along, and goes home", () => {
    seed({ deleted: true }, [
      batch({ id: "B00003", status: "done" }),
      batch({ id: "B00002", status: "aborted" }),
      batch({ id: "B00001", status: "done", deleted: true }),
      batch({ id: "B00009", evalId: "E00009", status: "done" }),
    ]);
    deleteBatch(0);
    expect([...dom.container.querySelectorAll(".batch-card:not(.deleted) .id-badge")].map((b) => b.textContent)).toEqual(["B00002"]);
    expect($(".home-page-marker")).toBeNull();
    deleteBatch(0);
    expect($(".home-page-marker")).not.toBeNull();
    expect(storedIds(storageKeys.evals)).toEqual([]);
    expect(storedIds(storageKeys.batches)).toEqual(["B00009"]);
  });

  it.each<[string, Partial<Batch>[]]>([
    ["whose batches are all deleted", [batch({ id: "B00001", status: "done", deleted: true })]],
    ["whose last batch ran when it was deleted", [batch({ id: "B00001", status: "running" })]],
  ])("offers the removal of a deleted evaluation %s in its footer", (_, batches) => {
    seed({ deleted: true, status: "archived" }, batches);
    if ($(".batch-delete-btn")) deleteBatch(0);
    expect($(".home-page-marker")).toBeNull();
    expect([...dom.container.querySelectorAll(".settings-footer button")].map((b) => b.textContent)).toEqual(["删除评测"]);
    act(() => $<HTMLButtonElement>(".settings-footer .btn-danger")!.click());
    act(() => $<HTMLButtonElement>(".modal-confirm.red")!.click());
    expect($(".home-page-marker")).not.toBeNull();
    expect(storedIds(storageKeys.evals)).toEqual([]);
    expect(storedIds(storageKeys.batches)).toEqual([]);
  });

  it("keeps deleted batches in a collapsed list below the live ones", () => {
    seed({}, [batch({ id: "B00003", status: "done" }), batch({ id: "B00001", status: "running", deleted: true })]);
    const header = $<HTMLButtonElement>(".deleted-batches .section-header")!;
    expect(header.textContent).toBe("已删除（1）");
    expect($(".batch-card.deleted")).toBeNull();
    act(() => header.click());
    expect($(".batch-card.deleted .status-pill")?.textContent).toBe("已删除");
    // A deleted running batch does not count as running.
    expect($(".batch-list-notice")).toBeNull();
  });

  it("launch dialog: mixed select-all, an empty filter, and a backdrop that closes only on its own press", async () => {
    const files = ["甲.pdf", "乙.pdf", "丙.pdf"].map((name) => ({ name, path: `/r/${name}`, size: 800, charEstimate: 100 }));
    seed({ jd: "JD", folderPath: "/r", resumeCount: 3, files });
    act(() => $<HTMLButtonElement>(".topbar-actions .btn-primary")!.click());
    await act(() => vi.advanceTimersByTimeAsync(0));
    await eventually(() => expect($(".launch-modal")).not.toBeNull());
    await eventually(() => expect($(".pdf-item")).not.toBeNull());
    const selectAll = $<HTMLInputElement>(".launch-select-all input")!;
    expect([selectAll.checked, selectAll.indeterminate]).toEqual([true, false]);

    act(() => $(".pdf-item")!.click());
    expect([selectAll.checked, selectAll.indeterminate]).toEqual([false, true]);
    expect($(".launch-selected")?.textContent).toBe("已选 2 / 3 份");
    expect(JSON.parse(window.localStorage.getItem("brivel_launch_draft_E00001")!)).toEqual({
      checkedByName: { "甲.pdf": false, "乙.pdf": true, "丙.pdf": true },
      search: "",
    });

    type($<HTMLInputElement>(".launch-search-input")!, "zzz");
    expect(dom.container.querySelectorAll(".pdf-item")).toHaveLength(0);
    expect([selectAll.checked, selectAll.indeterminate]).toEqual([false, false]);

    const overlay = $(".launch-overlay")!;
    act(() => {
      $(".launch-modal")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      overlay.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
    expect($(".launch-modal")).not.toBeNull();
    act(() => {
      overlay.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      overlay.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
    expect($(".launch-modal")).toBeNull();
  });

  it("reads the folder afresh at each opening: a new file comes in chosen, a removed one leaves the choice, and the stored list follows", async () => {
    seed({ jd: "JD", folderPath: "/r", resumeCount: 3, files: resumes("甲.pdf", "乙.pdf", "丙.pdf") }, [], {
      [draftKey]: { checkedByName: { "甲.pdf": false, "乙.pdf": true, "丙.pdf": true }, search: "" },
    });
    const answer = deferred<PdfFile[]>();
    scanFolder.mockReturnValueOnce(answer.promise);
    await openLaunch();
    expect(scanFolder).toHaveBeenCalledWith("/r");
    // While the folder is read, the dialog says so and offers nothing that could be launched.
    expect(texts(".launch-status")).toEqual([scanning]);
    expect($(".pdf-item")).toBeNull();
    expect($(".btn-launch-go")).toBeNull();

    const fresh = resumes("甲.pdf", "丙.pdf", "新人_999.pdf", "新人_1000.pdf");
    await answerRead(answer, fresh);
    expect(texts(".pdf-item .pdf-name")).toEqual(["甲.pdf", "丙.pdf", "新人_999.pdf", "新人_1000.pdf"]);
    expect(checked()).toEqual([false, true, true, true]);
    expect(texts(".launch-selected")).toEqual(["已选 3 / 4 份"]);
    expect(JSON.parse(window.localStorage.getItem(draftKey)!)).toEqual({
      checkedByName: { "甲.pdf": false, "丙.pdf": true, "新人_999.pdf": true, "新人_1000.pdf": true },
      search: "",
    });
    expect(storedEval()).toMatchObject({ folderPath: "/r", resumeCount: 4, files: fresh });
    expect(texts(".folder-meta span")).toContain("检测到 4 份 PDF 简历");

    act(() => $<HTMLButtonElement>(".btn-launch-go")!.click());
    const [launched] = readJson(storageKeys.batches) as Batch[];
    expect(launched?.fileNames).toEqual(["丙.pdf", "新人_999.pdf", "新人_1000.pdf"]);
  });

  it.each([
    ["an emptied folder", "zh-CN", () => Promise.resolve([]), true, "文件夹中没有找到可读取的 PDF 简历，未开始评测。放入简历后再点击「开始评测」。"],
    ["a folder that is gone", "zh-CN", () => Promise.resolve([]), false, "找不到这个文件夹，它可能已被移动、重命名或删除，未开始评测。可在「评测配置」中重新选择文件夹。"],
    [
      "a folder that is gone, in English",
      "en",
      () => Promise.resolve([]),
      false,
      'This folder cannot be found: it may have been moved, renamed or deleted, so nothing was started. You can choose the folder again under "Configuration".',
    ],
    ["a folder that cannot be read", "zh-TW", () => Promise.reject(new Error("Permission denied (os error 13)")), true, "無法讀取這個資料夾，未開始評測。（Permission denied (os error 13)）"],
  ] as const)("%s: the dialog says so, starts nothing, and the stored list and choice stay", async (_, locale, scan, exists, told) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    seed({ jd: "JD", folderPath: "/r", resumeCount: 3, files: resumes("甲.pdf", "乙.pdf", "丙.pdf") }, [], {
      brivel_prefs: { fontSize: 0, locale },
      [draftKey]: { checkedByName: { "甲.pdf": false }, search: "甲" },
    });
    const before = storageTexts();
    scanFolder.mockImplementationOnce(scan);
    folderExists.mockImplementationOnce(() => Promise.resolve(exists));
    await openLaunch();
    await eventually(() => expect(texts(".launch-status.problem")).toEqual([told]));
    expect($(".pdf-item")).toBeNull();
    expect($(".btn-launch-go")).toBeNull();
    expect(storageTexts()).toEqual(before);

    act(() => $<HTMLButtonElement>(".btn-launch-cancel")!.click());
    expect($(".launch-modal")).toBeNull();
    // The folder stays linked with its last list, so the next opening reads it again.
    expect(texts(".folder-path")).toEqual(["/r"]);
    expect($<HTMLButtonElement>(".topbar-actions .btn-primary")!.disabled).toBe(false);
  });

  it("a read answered after the dialog closed updates the list without reopening it; one that a newer read overtook is dropped", async () => {
    seed({ jd: "JD", folderPath: "/r", resumeCount: 3, files: resumes("甲.pdf", "乙.pdf", "丙.pdf") });
    const reads = [deferred<PdfFile[]>(), deferred<PdfFile[]>(), deferred<PdfFile[]>()];
    for (const read of reads) scanFolder.mockReturnValueOnce(read.promise);

    await openLaunch();
    act(() => $<HTMLButtonElement>(".btn-launch-cancel")!.click());
    await answerRead(reads[0]!, resumes("甲.pdf", "新人_999.pdf"));
    expect($(".launch-modal")).toBeNull();
    expect(storedNames()).toEqual(["甲.pdf", "新人_999.pdf"]);
    expect(storedEval().resumeCount).toBe(2);
    expect(texts(".folder-meta span")).toContain("检测到 2 份 PDF 简历");

    await openLaunch();
    act(() => $<HTMLButtonElement>(".btn-launch-cancel")!.click());
    await openLaunch();
    await answerRead(reads[1]!, resumes("过时.pdf"));
    expect(texts(".launch-status")).toEqual([scanning]);
    expect(storedNames()).toEqual(["甲.pdf", "新人_999.pdf"]);
    await answerRead(reads[2]!, resumes("甲.pdf", "乙.pdf"));
    expect(texts(".pdf-item .pdf-name")).toEqual(["甲.pdf", "乙.pdf"]);
    expect(storedNames()).toEqual(["甲.pdf", "乙.pdf"]);
  });
});
