// The configuration form of the evaluation page: how it loads from the stored evaluation and how
// its edits are stored. Plain functions over the page's state; the views only call them.
import type { TFunction } from "../../i18n";
import type { PdfFile } from "../../platform";
import type { Eval, HrPreference, ResumeFile } from "../../store/records";
import { chipPalette, updateEval } from "../../store/store";
import { formatDate } from "../../batch/time";
import { defaultWeight, isRecord, listOf, missingMark, preferenceText, preferenceWeight, readWeight, recordsOf, textOf } from "../../store/values";

export { defaultWeight, readWeight };

export const defaultPrimary = "#3B82F6";
export const palettePrimaries: readonly string[] = chipPalette.map((c) => c.primary);
export const paletteByPrimary: ReadonlyMap<string, { bg: string; color: string }> = new Map(
  chipPalette.map((c) => [c.primary, { bg: c.bg, color: c.color }]),
);

const jdPreviewLength = 60;
const maxCharEstimate = 10_000;

/**
 * One preference row of the form. A row loaded from the store keeps the entry it came from in
 * `stored`, and is written back as that entry, whatever its shape, until the user edits the row;
 * an edited or new row has none and is stored in the form's shape, {text, weight}.
 */
export interface PrefRow {
  text: string;
  /** The stored weight, or the text typed so far until the field loses focus. */
  weight: number | string;
  stored?: unknown;
}

/** The four stored texts and lists that the form edits. */
export interface FormFields {
  name: string;
  note: string;
  jd: string;
  prefs: PrefRow[];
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
    prefs: listOf(ev.prefs).map(prefRowOf),
    redlines: [...(listOf(ev.redlines) as string[])],
    colour,
    folderPath: linked ? folderPath : "",
    files: linked ? [...files] : [],
    folderLinked: linked,
  };
}

/** The row of a stored entry: what its fields show, and a copy of the entry to write back. */
export function prefRowOf(entry: unknown): PrefRow {
  const weight = isRecord(entry) ? entry.weight : undefined;
  return {
    text: preferenceText(entry),
    weight: typeof weight === "number" || typeof weight === "string" ? weight : "",
    stored: isRecord(entry) ? { ...entry } : entry,
  };
}

/** A row the user changed: it leaves its stored entry behind and takes the form's shape. */
export function editedPref(row: PrefRow, change: { text?: string; weight?: number | string }): PrefRow {
  return { text: row.text, weight: row.weight, ...change };
}

/**
 * A row whose weight field lost the focus: a weight the user typed is settled to a number from 1
 * to 10; a row the user did not edit keeps its stored weight, as the field shows it.
 */
export function settleWeight(row: PrefRow): PrefRow {
  return "stored" in row ? row : { text: row.text, weight: readWeight(String(row.weight)) };
}

/** A row as the form reads it, with a weight still being typed read as its field would settle it. */
function preferenceOf(row: PrefRow): HrPreference {
  return { text: row.text, weight: preferenceWeight(row.weight) };
}

/** Every row as the form reads it, in the form's shape: what a launch freezes. */
export function prefsAsShown(rows: readonly PrefRow[]): HrPreference[] {
  return rows.map(preferenceOf);
}

/** What the rows store: an entry the user did not edit as it was stored, any other in the form's shape. */
export function prefsToStore(rows: readonly PrefRow[]): HrPreference[] {
  // A stored entry of another shape passes back unchanged; the list's type names only this build's.
  return rows.map((row) => ("stored" in row ? (row.stored as HrPreference) : preferenceOf(row)));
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
  updateEval(evalId, { name, note, jd, jdPreview: jdPreviewOf(jd), prefs: prefsToStore(prefs), redlines });
  updateEval(evalId, { rubricDirty: true });
}

/** What a keystroke in the name field stores: the trimmed name and its chip label, as the sidebar shows them. */
export function typedNameFields(typed: string, t: TFunction): { name: string; chipLabel: string } {
  const trimmed = typed.trim();
  return {
    name: trimmed === "" ? t("common.unnamed_eval") : trimmed,
    chipLabel: trimmed === "" ? t("shell.new") : trimmed.charAt(0),
  };
}

/** Each keystroke in the name field. A refused write leaves the stored name and chip label as they were. */
export function applyTypedName(evalId: string, typed: string, t: TFunction): void {
  updateEval(evalId, typedNameFields(typed, t));
}

export function resumeFileOf(pdf: PdfFile): ResumeFile {
  const size = Number(pdf.size_bytes);
  return { name: pdf.name, path: pdf.path, size, charEstimate: Math.min(maxCharEstimate, Math.round(size / 8)) };
}

/**
 * The resume list of a scan's answer, in its order; a missing answer is an empty list. Names and
 * paths stay exactly as the scan gives them (a name that is not UTF-8 in its escaped form, its
 * path as a file URI), so that the commands read the same files back and a batch's results keep
 * their names, whether the list comes from a pick or from the launch dialog's fresh read.
 */
export function resumeFilesOf(scanned: readonly PdfFile[] | null | undefined): ResumeFile[] {
  return (scanned ?? []).map(resumeFileOf);
}

export interface LinkedFolder {
  folderPath: string;
  files: ResumeFile[];
}

export interface FolderPickDeps {
  pickFolder(title: string): Promise<string | null>;
  scanFolder(path: string): Promise<PdfFile[] | null | undefined>;
  /** Shows the newly linked folder on the page; called once the folder is stored. */
  showLinked?(folder: LinkedFolder): void;
}

/**
 * Lets the user choose the resume folder and links it when it holds at least one PDF. A cancelled
 * dialog, an empty folder or a failure of the dialog or the scan leaves the previous link; those
 * failures go to the console only. The page shows the folder once it is stored: a write the
 * storage refuses leaves the previous link on the page and in the store, and its StorageFullError
 * reaches the caller.
 */
export async function pickResumeFolder(evalId: string, t: TFunction, deps: FolderPickDeps): Promise<LinkedFolder | null> {
  let linked: LinkedFolder;
  try {
    const folderPath = await deps.pickFolder(t("eval.select_folder"));
    if (!folderPath) return null;
    linked = { folderPath, files: resumeFilesOf(await deps.scanFolder(folderPath)) };
  } catch (error) {
    console.error("Folder pick failed:", error);
    return null;
  }
  if (linked.files.length === 0) return null;
  updateEval(evalId, { folderPath: linked.folderPath, resumeCount: linked.files.length, files: linked.files });
  deps.showLinked?.(linked);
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
