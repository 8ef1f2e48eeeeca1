// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/LocaleProvider";
import { initStore, loadBatches, loadEvals, storageKeys } from "../../store/store";
import { domRootPerTest } from "../../test/domRoot";
import { EvalRow } from "./EvalRow";
import { homeSections } from "./homeModel";

const dom = domRootPerTest();

beforeEach(() => localStorage.clear());

describe("EvalRow", () => {
  it("renders an evaluation and batch stored with fields of the wrong type", () => {
    localStorage.setItem(
      storageKeys.evals,
      JSON.stringify([{ id: "E00001", chipLabel: {}, name: { zh: "Java" }, note: ["n"], jdPreview: 5, status: null }]),
    );
    localStorage.setItem(
      storageKeys.batches,
      JSON.stringify([
        { id: "B00001", evalId: "E00001", status: "done", dateStr: {}, resumeCount: "3", candidates: [{ name: {}, total: "9" }] },
      ]),
    );
    initStore();
    const [view] = homeSections(loadEvals(), loadBatches()).active;
    dom.render(
      <LocaleProvider>
        <EvalRow ev={view!} onClick={() => {}} isDeleted={false} />
      </LocaleProvider>,
    );
    const text = (selector: string) => dom.container.querySelector(selector)?.textContent;
    expect(text(".eval-chip")).toBe("新");
    expect(text(".eval-name")).toBe("未命名评测");
    expect(dom.container.querySelector(".eval-desc")).toBeNull();
    expect(text(".top3-score")).toBe("--");
  });
});
