import { describe, expect, it } from "vitest";
import { makeT, type TFunction } from "../i18n/catalog";
import { StorageFullError } from "../store/storageFull";
import { describeError, serviceErrorText } from "./describeError";

// Shows which key and variables were chosen instead of a catalogue text.
const recordT: TFunction = (key, vars) => `${key} ${JSON.stringify(vars ?? {})}`;

class CodedError extends Error {
  override name = "CodedError";
}

describe("describeError", () => {
  const long = "x".repeat(200);
  const longDetail = "y".repeat(130);
  it.each<[string, unknown, string]>([
    ["no error", null, 'errors.unknown {"msg":""}'],
    ["false", false, 'errors.unknown {"msg":""}'],
    ["zero", 0, 'errors.unknown {"msg":""}'],
    ["empty text", "", 'errors.unknown {"msg":""}'],
    ["nothing", undefined, 'errors.unknown {"msg":""}'],
    // Falsy, but not one of the values that mean no error.
    ["not a number", NaN, 'errors.unknown {"msg":"NaN"}'],
    ["service code", "api_error:llm_unavailable", "errors.api.llm_unavailable {}"],
    ["code then detail", "api_error:llm_unavailable: upstream timed out", "errors.api.llm_unavailable {}"],
    ["blank after the colon", "api_error: llm_unavailable", "errors.api.llm_unavailable {}"],
    ["ideographic space after the colon", "api_error:\u3000llm_unavailable\u3000", "errors.api.llm_unavailable {}"],
    ["code ended by a line break", "api_error:text_too_long\nmax 50000", "errors.api.text_too_long {}"],
    ["missing snapshot field", "api_error:snapshot_missing_content", 'errors.api.snapshot_missing {"field":"content"}'],
    ["missing snapshot, no field", "api_error:snapshot_missing_", 'errors.api.snapshot_missing {"field":""}'],
    ["empty service code", "api_error:", 'errors.api_unknown {"code":""}'],
    ["unknown service code", "api_error:Not Found", 'errors.api_unknown {"code":"Not"}'],
    ["http status", "http_error:502", 'errors.http_generic {"status":"502","detail":"502"}'],
    [
      "long detail is cut only in `detail`",
      `net_error:${longDetail}`,
      `errors.network ${JSON.stringify({ status: longDetail, detail: longDetail.slice(0, 120) })}`,
    ],
    ["detail with line breaks", "pdf_parse_error:bad\nxref", 'errors.pdf_parse {"status":"bad\\nxref","detail":"bad\\nxref"}'],
    ["upper-case prefix", "HTTP_ERROR:502", 'errors.unknown {"msg":"HTTP_ERROR:502"}'],
    ["unlisted prefix", "unsupported_in_browser:scan_folder", 'errors.unknown {"msg":"unsupported_in_browser:scan_folder"}'],
    ["client code as message", new Error("eval_not_found"), "errors.app.eval_not_found {}"],
    ["client code with detail", "eval_not_found:x", 'errors.unknown {"msg":"eval_not_found:x"}'],
    ["the store's refused write", new StorageFullError(), "errors.app.storage_full {}"],
    // The web view's own refusal, in the browser's English, never shows as it stands.
    [
      "the web view's refused write",
      Object.assign(new Error("The quota has been exceeded."), { name: "QuotaExceededError" }),
      "errors.app.storage_full {}",
    ],
    ["command error as message", new Error("file_read_error:gone"), 'errors.file_read {"status":"gone","detail":"gone"}'],
    ["error with empty message", new Error(""), 'errors.unknown {"msg":"Error"}'],
    ["named error with empty message", new CodedError(""), 'errors.unknown {"msg":"CodedError"}'],
    ["200 characters", long, `errors.unknown {"msg":"${long.slice(0, 160)}"}`],
    ["object", { a: 1 }, 'errors.unknown {"msg":"[object Object]"}'],
    ["object that cannot become text", Object.create(null), 'errors.unknown {"msg":"[object Object]"}'],
    [
      "object whose message throws",
      {
        get message(): string {
          throw new Error("no");
        },
      },
      'errors.unknown {"msg":"[object Object]"}',
    ],
    ["command-not-found text", "Command nope not found", 'errors.unknown {"msg":"Command nope not found"}'],
  ])("%s", (_, error, expected) => {
    expect(describeError(error, recordT)).toBe(expected);
  });

  it("answers in the catalogue's language", () => {
    expect(describeError("http_error:503", makeT("en"))).toBe(
      "Server temporarily unavailable (HTTP 503). Please try again shortly.",
    );
    expect(describeError("api_error:forbidden", makeT("zh-CN"))).toBe("权限不足");
  });
});

describe("serviceErrorText", () => {
  it.each([
    ["", null],
    ["llm_parse_failed", { key: "errors.api.llm_parse_failed" }],
    ["snapshot_missing_rubric", { key: "errors.api.snapshot_missing", vars: { field: "rubric" } }],
    ["snapshot_missing", null],
    ["nope", null],
  ])("%j", (code, expected) => {
    expect(serviceErrorText(code)).toEqual(expected);
  });
});
