// @vitest-environment jsdom
import { act } from "react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n";
import type { Batch, Eval } from "../../store/records";
import { getEval, initStore, saveBatches, storageKeys, updateEval } from "../../store/store";
import { domRootPerTest } from "../../test/domRoot";
import { eventually } from "../../test/eventually";
import { EvaluationPage } from "./EvaluationPage";

const dom = domRootPerTest();

function seed(evaluation: Partial<Eval>, batches: Partial<Batch>[] = []) {
  window.localStorage.clear();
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

beforeEach(() => vi.useFakeTimers());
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
});
