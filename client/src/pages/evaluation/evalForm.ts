// The configuration form of the evaluation page: how it loads from the stored evaluation and how
// its edits are stored. Plain functions over the page's state; the views only call them.
import type { TFunction } from "../../i18n";
import type { PdfFile } from "../../platform";
import type { Eval, HrPreference, ResumeFile } from "../../store/records";
import { chipPalette, updateEval } from "../../store/store";
import { formatDate } from "../../batch/time";
import { listOf, missingMark, recordsOf, textOf } from "../../store/values";

export const defaultPrimary = "#3B82F6";
export const palettePrimaries: readonly string[] = chipPalette.map((c) => c.primary);
export const paletteByPrimary: ReadonlyMap<string, { bg: string; color: string }> = new Map(
  chipPalette.map((c) => [c.primary, { bg: c.bg, color: c.color }]),
);

export const defaultWeight = 5;
const jdPreviewLength = 60;
const maxCharEstimate = 10_000;

/** The four stored texts and lists that the form edits. */
export interface FormFields {
  name: string;
  note: string;
  jd: string;
  prefs: HrPreference[];
  redlines: string[];
}

/** What the page shows of a freshly loaded evaluation. */
export interface LoadedForm extends FormFields {
  colour: string;
  folderPath: string;
  files: ResumeFile[];
  folderLinked: boolean;
}

/**
 * The form of a stored evaluation. Its rows are copies of the stored entries, so that a save of
 * the form writes back the entries the user did not touch as they were stored.
 */
export function formFromEval(ev: Eval): LoadedForm {
  const files = recordsOf(ev.files) as unknown as ResumeFile[];
  const folderPath = textOf(ev.folderPath);
  const linked = folderPath !== "" && files.length > 0;
  const colour = ev.chipBg ? (chipPalette.find((c) => c.bg === ev.chipBg)?.primary ?? defaultPrimary) : defaultPrimary;
  return {
    name: textOf(ev.name),
    note: textOf(ev.note),
    jd: textOf(ev.jd),
    prefs: recordsOf(ev.prefs).map((pref) => ({ ...pref }) as unknown as HrPreference),
    redlines: [...(listOf(ev.redlines) as string[])],
    colour,
    folderPath: linked ? folderPath : "",
    files: linked ? [...files] : [],
    folderLinked: linked,
  };
}

export function jdPreviewOf(jd: string): string {
  return jd.length > jdPreviewLength ? `${jd.slice(0, jdPreviewLength)}...` : jd;
}

/**
 * Stores the form: the name exactly as typed, the texts and the lists, then marks the rubric
 * stale. Fields the patch lacks come from the page's current form.
 */
export function saveEvalForm(evalId: string | undefined, form: FormFields, patch: Partial<FormFields> = {}): void {
  if (!evalId) return;
  const { name, note, jd, prefs, redlines } = { ...form, ...patch };
  updateEval(evalId, { name, note, jd, jdPreview: jdPreviewOf(jd), prefs, redlines });
  updateEval(evalId, { rubricDirty: true });
}

/** Each keystroke in the name field: the trimmed name and its chip label, as the sidebar shows them. */
export function applyTypedName(evalId: string, typed: string, t: TFunction): void {
  const trimmed = typed.trim();
  updateEval(evalId, {
    name: trimmed === "" ? t("common.unnamed_eval") : trimmed,
    chipLabel: trimmed === "" ? t("shell.new") : trimmed.charAt(0),
  });
}

/** A weight as typed: its leading integer clamped to 1..10, or 5 when it has none. */
export function readWeight(typed: string): number {
  const value = Number.parseInt(typed, 10);
  if (Number.isNaN(value)) return defaultWeight;
  return Math.min(10, Math.max(1, value));
}

export function resumeFileOf(pdf: PdfFile): ResumeFile {
  const size = Number(pdf.size_bytes);
  return { name: pdf.name, path: pdf.path, size, charEstimate: Math.min(maxCharEstimate, Math.round(size / 8)) };
}

export interface LinkedFolder {
  folderPath: string;
  files: ResumeFile[];
}

export interface FolderPickDeps {
  pickFolder(title: string): Promise<string | null>;
  scanFolder(path: string): Promise<PdfFile[] | null | undefined>;
  /** Shows the newly linked folder on the page; called before the folder is stored. */
  showLinked?(folder: LinkedFolder): void;
}

/**
 * Lets the user choose the resume folder and links it when it holds at least one PDF. A cancelled
 * dialog, an empty folder or a failure of the dialog or the scan leaves the previous link; those
 * failures go to the console only. The page shows the folder before it is stored, so that a
 * refused store write, which is not caught here, leaves the page showing what the store's cache
 * holds; the write's failure reaches the caller like that of any other store write.
 */
export async function pickResumeFolder(evalId: string, t: TFunction, deps: FolderPickDeps): Promise<LinkedFolder | null> {
  let linked: LinkedFolder;
  try {
    const folderPath = await deps.pickFolder(t("eval.select_folder"));
    if (!folderPath) return null;
    const scanned = (await deps.scanFolder(folderPath)) ?? [];
    linked = { folderPath, files: scanned.map(resumeFileOf) };
  } catch (error) {
    console.error("Folder pick failed:", error);
    return null;
  }
  if (linked.files.length === 0) return null;
  deps.showLinked?.(linked);
  updateEval(evalId, { folderPath: linked.folderPath, resumeCount: linked.files.length, files: linked.files });
  return linked;
}

export function isBlank(value: string): boolean {
  return value.trim() === "";
}

export type ReadinessKey = "eval.config.ready" | "eval.config.need_both" | "eval.config.need_folder" | "eval.config.need_jd";

export function readinessKey(jd: string, folderLinked: boolean): ReadinessKey {
  if (!isBlank(jd) && folderLinked) return "eval.config.ready";
  if (isBlank(jd) && !folderLinked) return "eval.config.need_both";
  return isBlank(jd) ? "eval.config.need_jd" : "eval.config.need_folder";
}

/** The local date of a stored instant as YYYY-MM-DD; "--" when there is none or it does not read. */
export function formatIsoDate(iso: unknown): string {
  if (typeof iso !== "string" || iso === "") return missingMark;
  const time = new Date(iso);
  return Number.isNaN(time.getTime()) ? missingMark : formatDate(time);
}
