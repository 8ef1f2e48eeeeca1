// The form's text fields that hold what the storage refused to take. A field that is stored as it
// is typed (the name) or when it loses the focus (the other texts and the weights) keeps what the
// user typed when the storage is full, and is marked as not saved until the store holds its text
// again: once a later save goes through, or once the user types it back to what is stored.
import type { TFunction } from "../../i18n";
import type { Eval } from "../../store/records";
import { isRecord, listOf, preferenceText, preferenceWeight, textOf } from "../../store/values";
import { typedNameFields, type FormFields } from "./evalForm";

/** A text field of the form; a row's fields are named by the row's index. */
export type TextField = "name" | "note" | "jd" | `pref.${number}` | `weight.${number}` | `redline.${number}`;

export type FieldMarks = ReadonlySet<TextField>;

export const noMarks: FieldMarks = new Set();

/** The id of the mark beside the field, by which the field names it as its description. */
export function markIdOf(field: TextField): string {
  return `unsaved-${field.replace(".", "-")}`;
}

/** The index of a row field, and what kind of row field it is; null for the other fields. */
function rowField(field: TextField): { kind: "pref" | "weight" | "redline"; index: number } | null {
  const match = /^(pref|weight|redline)\.(\d+)$/.exec(field);
  return match ? { kind: match[1] as "pref" | "weight" | "redline", index: Number(match[2]) } : null;
}

/**
 * Whether the store holds what the field shows. The name is held while typing as its trimmed
 * form (or the untitled text) and, once left, as typed; either counts. A row that the store does
 * not have at that place holds nothing stored.
 */
export function holdsStored(field: TextField, form: FormFields, stored: Eval | null, t: TFunction): boolean {
  if (!stored) return false;
  if (field === "name") {
    const name = textOf(stored.name);
    return form.name === name || typedNameFields(form.name, t).name === name;
  }
  if (field === "note" || field === "jd") return form[field] === textOf(stored[field]);
  const row = rowField(field);
  if (!row) return false;
  if (row.kind === "redline") {
    const lines = listOf(stored.redlines);
    return row.index < lines.length && row.index < form.redlines.length && textOf(form.redlines[row.index]) === textOf(lines[row.index]);
  }
  const entries = listOf(stored.prefs);
  const shown = form.prefs[row.index];
  if (!shown || row.index >= entries.length) return false;
  const entry = entries[row.index];
  if (row.kind === "pref") return shown.text === preferenceText(entry);
  // A row the user has not edited still carries its stored entry, weight and all.
  return "stored" in shown || preferenceWeight(shown.weight) === preferenceWeight(isRecord(entry) ? entry.weight : undefined);
}

/**
 * The marks once a save has ended or a field has changed: of the fields marked before, and of
 * `refused`, the field whose save the storage has just refused, those whose text the store does
 * not hold. `newlyRefused` says that `refused` is marked now and was not before: that refusal is
 * told, and the next ones of the same field are not, until the field loses its mark.
 */
export function nextMarks(marks: FieldMarks, form: FormFields, stored: Eval | null, t: TFunction, refused?: TextField): { marks: FieldMarks; newlyRefused: boolean } {
  const candidates = refused === undefined ? [...marks] : [...marks, refused];
  const next = new Set(candidates.filter((field) => !holdsStored(field, form, stored, t)));
  const newlyRefused = refused !== undefined && next.has(refused) && !marks.has(refused);
  const same = next.size === marks.size && [...next].every((field) => marks.has(field));
  return { marks: same ? marks : next, newlyRefused };
}
