// The launch dialog's choice of files: checks rebuilt from the remembered draft, the listed
// files for a search, and the draft written back.
import type { LaunchDraft, ResumeFile } from "../../store/records";
import { searchItems } from "../../search";

/** A file the draft does not name is chosen; without a draft every file is. */
export function checksFromDraft(files: readonly ResumeFile[], draft: LaunchDraft | null): { checks: boolean[]; search: string } {
  if (!draft?.checkedByName) return { checks: files.map(() => true), search: "" };
  const byName = draft.checkedByName;
  return {
    checks: files.map((file) => (Object.hasOwn(byName, file.name) ? Boolean(byName[file.name]) : true)),
    search: draft.search || "",
  };
}

/** The choice by name of the current files only: names no longer listed drop out. */
export function checkedByName(files: readonly ResumeFile[], checks: readonly boolean[]): Record<string, boolean> {
  return Object.fromEntries(files.map((file, i) => [file.name, checks[i] === true]));
}

/** The name the search sees: the file name without a final ".pdf" in any case. */
export function searchName(fileName: string): string {
  return fileName.replace(/\.pdf$/i, "");
}

/** Indices of the listed files, in display order. */
export function visibleIndices(files: readonly ResumeFile[], search: string): number[] {
  const items = files.map((file, idx) => ({ idx, name: searchName(file.name) }));
  return searchItems(search, items, (item) => item.name).map((item) => item.idx);
}

/** Select-all: every listed file takes the value, hidden ones keep theirs. */
export function setVisibleChecks(checks: readonly boolean[], visible: readonly number[], value: boolean): boolean[] {
  const next = [...checks];
  for (const i of visible) next[i] = value;
  return next;
}

export function toggleLaunchCheck(checks: readonly boolean[], index: number): boolean[] {
  const next = [...checks];
  next[index] = !next[index];
  return next;
}

export interface ChoiceSummary {
  chosen: ResumeFile[];
  chosenChars: number;
  visibleChecked: number;
  allVisibleChecked: boolean;
}

export function summarizeChoice(files: readonly ResumeFile[], checks: readonly boolean[], visible: readonly number[]): ChoiceSummary {
  const chosen = files.filter((_, i) => checks[i] === true);
  const visibleChecked = visible.filter((i) => checks[i] === true).length;
  return {
    chosen,
    chosenChars: chosen.reduce((sum, file) => sum + (Number(file.charEstimate) || 0), 0),
    visibleChecked,
    allVisibleChecked: visible.length > 0 && visibleChecked === visible.length,
  };
}
