// The frozen rubric of a batch. Its hash is taken over a canonical text of the rubric, so the
// same rubric always gives the same hash whatever order its members arrived in: the native core
// and the bridge both reorder object members on the way.
import type { JsonValue, RubricSnapshot } from "../store/records";

/** Decimal integers 0 to 2^32 - 2 without leading zeros: the names a script engine treats as array indices. */
const largestArrayIndex = 4294967294;

function arrayIndex(name: string): number | null {
  if (!/^(0|[1-9][0-9]{0,9})$/.test(name)) return null;
  const value = Number(name);
  return value <= largestArrayIndex ? value : null;
}

/**
 * Array-index names first, in numeric order (as a script engine enumerates them), then the
 * others by UTF-16 code units, which is what `<` on strings compares.
 */
function compareNames(a: string, b: string): number {
  const ia = arrayIndex(a);
  const ib = arrayIndex(b);
  if (ia !== null || ib !== null) {
    if (ia === null) return 1;
    if (ib === null) return -1;
    return ia - ib;
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * The canonical text of a JSON value: RFC 8785 (compact, members sorted at every depth, arrays in
 * order, the shortest number form that reads back the same, minimal string escapes), except
 * that array-index member names come first in numeric order.
 */
export function canonicalJson(value: JsonValue): string {
  // JSON.stringify's own forms of strings and finite numbers are exactly those of RFC 8785.
  if (value === null || typeof value === "boolean" || typeof value === "string") return JSON.stringify(value);
  if (typeof value === "number") {
    if (!Number.isFinite(value)) throw new TypeError(`canonical JSON has no form for the number ${value}`);
    return JSON.stringify(value);
  }
  if (Array.isArray(value)) return `[${value.map((item) => canonicalJson(item ?? null)).join(",")}]`;
  const members = Object.keys(value)
    .filter((name) => value[name] !== undefined)
    .sort(compareNames)
    .map((name) => `${JSON.stringify(name)}:${canonicalJson(value[name]!)}`);
  return `{${members.join(",")}}`;
}

/** The lower-case hexadecimal SHA-256 of the text's UTF-8 bytes. */
export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

/**
 * Freezes a compiled rubric for a batch. Fails with the client code `invalid_final_rubric` when
 * there is no rubric or it has no usable `content`.
 */
export async function freezeRubricSnapshot(finalRubric: unknown, batchId: string): Promise<RubricSnapshot> {
  const rubric =
    typeof finalRubric === "object" && finalRubric !== null ? (finalRubric as { [key: string]: JsonValue }) : null;
  const content = rubric?.content;
  if (!rubric || !content) throw new Error("invalid_final_rubric");
  const digest = await sha256Hex(canonicalJson(content));
  return {
    snapshot_id: `${batchId}-rubric-v1`,
    evaluation_id: rubric.evaluation_id as string,
    batch_id: batchId,
    frozen_at: new Date().toISOString(),
    hash: `sha256:${digest}`,
    content,
  };
}
