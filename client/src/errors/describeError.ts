// Turns any failure a screen shows or stores into one text of the current language: a
// command's error text ("prefix:detail"), a service error code or a client error code.
import type { TFunction, TranslationKey, TranslationVars } from "../i18n/catalog";
import { isStorageFull } from "../store/storageFull";

export const errorPrefixKeys = {
  net_error: "errors.network",
  parse_error: "errors.parse_failed",
  serialize_error: "errors.request_serialize",
  file_read_error: "errors.file_read",
  pdf_parse_error: "errors.pdf_parse",
  open_file_error: "errors.open_file",
  open_folder_error: "errors.open_folder",
  http_error: "errors.http_generic",
} as const satisfies Record<string, TranslationKey>;

/** Service codes with a text of their own, shown as "errors.api." and the code. */
export const serviceErrorCodes = [
  "llm_unavailable",
  "llm_parse_failed",
  "llm_response_parse_failed",
  "rubric_store_not_loaded",
  "snapshot_no_dimensions",
  "text_too_long",
  "forbidden",
  "invalid_body",
  "email_send_failed",
  "unauthorized_email",
  "version_exists",
  "release_not_found",
] as const;

/** Codes the client throws as the bare message of an error, shown as "errors.app." and the code. */
export const appErrorCodes = [
  "eval_not_found",
  "invalid_final_rubric",
  "rerun_missing_source_batch",
  "rerun_missing_selected_files",
  // A write that the web view's storage refused for lack of room (store/storageFull.ts).
  "storage_full",
] as const;

export type ServiceErrorCode = (typeof serviceErrorCodes)[number];
export type AppErrorCode = (typeof appErrorCodes)[number];

const snapshotMissingPrefix = "snapshot_missing_";
const detailLength = 120;
const unknownMessageLength = 160;

// White space as this module means it, spelt out rather than left to the engine's \s.
const ws = "\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff";
const codeEnd = new RegExp(`[${ws}:]`);
const edgeSpace = new RegExp(`^[${ws}]+|[${ws}]+$`, "g");
const prefixed = /^([a-z0-9_]+):([\s\S]*)$/;

export interface ErrorText {
  key: TranslationKey;
  vars?: TranslationVars;
}

function includes<T extends string>(list: readonly T[], value: string): value is T {
  return (list as readonly string[]).includes(value);
}

/** The catalogue key (and variables) of a service code, or null when it has none. */
export function serviceErrorText(code: string): ErrorText | null {
  if (!code) return null;
  if (includes(serviceErrorCodes, code)) return { key: `errors.api.${code}` };
  if (code.startsWith(snapshotMissingPrefix)) {
    return { key: "errors.api.snapshot_missing", vars: { field: code.slice(snapshotMissingPrefix.length) } };
  }
  return null;
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  try {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
    return String(error);
  } catch {
    // A hostile value (a throwing getter, no conversion to text) still gets a text.
    return Object.prototype.toString.call(error);
  }
}

function apiCode(detail: string): string {
  const end = detail.search(codeEnd);
  const head = end === -1 ? detail : detail.slice(0, end);
  return (head === "" ? detail : head).replace(edgeSpace, "");
}

/** The values that mean no error at all; any other value, NaN among them, is described. */
function isNoError(error: unknown): boolean {
  return error === undefined || error === null || error === false || error === 0 || error === "";
}

/** Never fails: every value, also one that is not an error, yields a text. */
export function describeError(error: unknown, t: TFunction): string {
  if (isNoError(error)) return t("errors.unknown", { msg: "" });
  // Also the web view's own refusal, whose message is the browser's English.
  if (isStorageFull(error)) return t("errors.app.storage_full");
  const text = errorText(error);
  const match = prefixed.exec(text);
  if (match) {
    const prefix = match[1]!;
    const detail = match[2]!;
    if (prefix === "api_error") {
      const code = apiCode(detail);
      const known = serviceErrorText(code);
      return known ? t(known.key, known.vars) : t("errors.api_unknown", { code });
    }
    if (Object.hasOwn(errorPrefixKeys, prefix)) {
      const key = errorPrefixKeys[prefix as keyof typeof errorPrefixKeys];
      return t(key, { status: detail, detail: detail.slice(0, detailLength) });
    }
  }
  if (includes(appErrorCodes, text)) return t(`errors.app.${text}`);
  return t("errors.unknown", { msg: text.slice(0, unknownMessageLength) });
}
