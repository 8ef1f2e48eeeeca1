// The launch dialog's choice of files: checks rebuilt from the remembered draft, select-all and
// the draft written back. The search over the names is in launchSearch.ts, loaded with the dialog.
import type { LaunchDraft, ResumeFile } from "../../store/records";
import { isRecord, numberOf, textOf } from "../../store/values";

/** A file the draft does not name is chosen; without a draft every file is. */
export function checksFromDraft(files: readonly ResumeFile[], draft: LaunchDraft | null): { checks: boolean[]; search: string } {
  const byName: unknown = draft?.checkedByName;
  if (!isRecord(byName)) return { checks: files.map(() => true), search: "" };
  return {
    checks: files.map((file) => (Object.hasOwn(byName, file.name) ? Boolean(byName[file.name]) : true)),
    search: textOf(draft?.search),
  };
}

/** The choice by name of the current files only: names no longer listed drop out. */
export function checkedByName(files: readonly ResumeFile[], checks: readonly boolean[]): Record<string, boolean> {
  return Object.fromEntries(files.map((file, i) => [file.name, checks[i] === true]));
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
    chosenChars: chosen.reduce((sum, file) => sum + (numberOf(file.charEstimate) ?? 0), 0),
    visibleChecked,
    allVisibleChecked: visible.length > 0 && visibleChecked === visible.length,
  };
}
