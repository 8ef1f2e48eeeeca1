// Values of stored records, read where a screen uses them.
//
// Local storage holds whatever was last written there: a record of this build, one of an earlier
// build that lacks a field, a hand edit, or a service answer kept as it was received. The store
// hands every record out exactly as it is stored, so that the next save writes back what it read
// and a rerun sends the snapshot that was frozen. A screen therefore reads each value it shows
// through one of these helpers, which answer a value of the expected type or a stand-in; the
// stand-in is only shown, never written back.

/** The mark a screen shows for a value that is missing or is not a number. */
export const missingMark = "--";

/** A JSON object (not a list, not null). */
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A stored text, or the empty text for anything else. */
export function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** A stored text that is not empty, or null. */
export function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** A stored list, or the empty list for anything else. */
export function listOf(value: unknown): readonly unknown[] {
  return Array.isArray(value) ? value : [];
}

/** The texts of a stored list, in order; entries of another type are passed over. */
export function textsOf(value: unknown): string[] {
  return listOf(value).filter((entry): entry is string => typeof entry === "string");
}

/** The records of a stored list, in order; entries that are not records are passed over. */
export function recordsOf(value: unknown): Record<string, unknown>[] {
  return listOf(value).filter(isRecord);
}

/** A stored finite number, or null for anything else (a text "8" included). */
export function numberOf(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** A number as it was received, or the missing mark for anything else. */
export function numberOrMissing(value: unknown): string {
  const number = numberOf(value);
  return number === null ? missingMark : String(number);
}

/** A stored record seen from a screen: any field may be missing or of another type. */
export type Stored<T> = { [K in keyof T]?: unknown };

/** The weight of a new preference, and of one whose weight does not read as a number. */
export const defaultWeight = 5;

/** A weight as typed: its leading integer clamped to 1..10, or 5 when it has none. */
export function readWeight(typed: string): number {
  const value = Number.parseInt(typed, 10);
  if (Number.isNaN(value)) return defaultWeight;
  return Math.min(10, Math.max(1, value));
}

/** A stored preference's text: an entry that is a text is its own, a record's is its `text`. */
export function preferenceText(entry: unknown): string {
  if (typeof entry === "string") return entry;
  return isRecord(entry) ? textOf(entry.text) : "";
}

/** A stored weight as the form reads it: a number as it is, a text as its field would settle it, else 5. */
export function preferenceWeight(weight: unknown): number {
  if (typeof weight === "number") return weight;
  return typeof weight === "string" ? readWeight(weight) : defaultWeight;
}

/** One red line as a screen shows it: a text unchanged, an object by its text, else its JSON text. */
export function redLineText(line: unknown): string {
  if (typeof line === "string") return line;
  if (isRecord(line) && typeof line.text === "string") return line.text;
  return JSON.stringify(line) ?? String(line);
}
