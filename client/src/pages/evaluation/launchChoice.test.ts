import { describe, expect, it } from "vitest";
import type { ResumeFile } from "../../store/records";
import { checkedByName, checksFromDraft, setVisibleChecks, summarizeChoice, toggleLaunchCheck, visibleIndices } from "./launchChoice";

const file = (name: string, charEstimate = 100): ResumeFile => ({ name, path: `/r/${name}`, size: charEstimate * 8, charEstimate });
const files = [file("张伟_iOS开发_5年.pdf", 1000), file("刘洋_前端_2年.PDF", 500), file("前端.pdf", 250)];

describe("the draft", () => {
  it("restores the checks and search; a file it does not name is chosen", () => {
    expect(checksFromDraft(files, { checkedByName: { "张伟_iOS开发_5年.pdf": false, "gone.pdf": false }, search: "qd" })).toEqual({
      checks: [false, true, true],
      search: "qd",
    });
    expect(checksFromDraft(files, null)).toEqual({ checks: [true, true, true], search: "" });
  });

  it("is written for the current files only", () => {
    expect(checkedByName(files, [true, false, true])).toEqual({ "张伟_iOS开发_5年.pdf": true, "刘洋_前端_2年.PDF": false, "前端.pdf": true });
  });
});

describe("the listed files", () => {
  it("searches the names without .pdf in any case, best first", () => {
    expect(visibleIndices(files, "")).toEqual([0, 1, 2]);
    expect(visibleIndices(files, "前端")).toEqual([2, 1]);
    expect(visibleIndices(files, "qd")).toEqual([2, 1]);
    expect(visibleIndices(files, "pdf")).toEqual([]);
  });

  it("select-all changes the listed files only; the chosen count includes hidden ones", () => {
    const visible = visibleIndices(files, "前端");
    const checks = setVisibleChecks([true, true, true], visible, false);
    expect(checks).toEqual([true, false, false]);
    expect(summarizeChoice(files, checks, visible)).toMatchObject({ chosenChars: 1000, visibleChecked: 0, allVisibleChecked: false });
    const mixed = toggleLaunchCheck(checks, 2);
    expect(summarizeChoice(files, mixed, visible)).toMatchObject({ visibleChecked: 1, allVisibleChecked: false });
    expect(summarizeChoice(files, mixed, []).allVisibleChecked).toBe(false);
    expect(summarizeChoice(files, [true, true, true], [0, 1, 2]).allVisibleChecked).toBe(true);
  });
});
