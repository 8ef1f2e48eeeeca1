// @vitest-environment jsdom
import { act } from "react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n";
import { initStore, storageKeys } from "../../store/store";
import { domRootPerTest } from "../../test/domRoot";
import { EvaluationPage } from "./EvaluationPage";

// The user closes the folder dialog without choosing.
const pickFolder = vi.hoisted(() => vi.fn(() => Promise.resolve(null)));
vi.mock("../../platform", async (importOriginal) => ({ ...(await importOriginal<object>()), pickFolder }));

const dom = domRootPerTest();

const evaluation = (id: string, fields: object = {}) => ({
  id,
  name: id,
  note: "",
  jd: "",
  prefs: [],
  redlines: [],
  status: "active",
  createdAt: "2026-12-01T08:00:00.000Z",
  deleted: false,
  ...fields,
});
const files = [{ name: "李娜.pdf", path: "/resumes/李娜.pdf", size: 8_000, charEstimate: 1_000 }];

beforeEach(() => {
  window.localStorage.clear();
  window.localStorage.setItem(
    storageKeys.evals,
    JSON.stringify([evaluation("E00001"), evaluation("E00002", { folderPath: "/resumes", resumeCount: 1, files })]),
  );
  window.localStorage.setItem(storageKeys.batches, "[]");
  initStore();
  pickFolder.mockClear();
});

const $ = (selector: string) => dom.container.querySelector<HTMLElement>(selector);

describe("the folder pick's focus hand-over", () => {
  it("moves no focus after a cancelled pick, when the page moves on to an evaluation whose folder is linked", async () => {
    const router = createMemoryRouter([{ path: "/evaluation/:evalId", element: <EvaluationPage /> }], { initialEntries: ["/evaluation/E00001"] });
    dom.render(
      <LocaleProvider>
        <RouterProvider router={router} />
      </LocaleProvider>,
    );
    const pick = $(".folder-unbound")!;
    pick.focus();
    act(() => pick.click());
    expect(pickFolder).toHaveBeenCalledTimes(1);
    await act(() => pickFolder.mock.results[0]!.value as Promise<null>);
    expect(document.activeElement).toBe(pick);

    // Another evaluation, as a sidebar chip opens it, but with no control taking the focus on the
    // way: the pick area goes, and its focus with it; the change button of that evaluation's
    // folder is no successor of the cancelled pick.
    await act(() => router.navigate("/evaluation/E00002"));
    expect($(".folder-path")?.textContent).toBe("/resumes");
    expect($(".change-btn")).not.toBeNull();
    expect(document.activeElement).toBe(document.body);
  });
});
