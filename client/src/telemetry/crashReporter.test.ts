import { beforeEach, describe, expect, it, vi } from "vitest";
import type * as ReporterModule from "./crashReporter";
import { installFakeFetch, type FakeFetch } from "../test/fakeFetch";
import { installFakeWindow, type FakeWindow } from "../test/fakeWindow";

type Reporter = typeof ReporterModule;

const userAgent = "Mozilla/5.0 ".repeat(15);
let fake: FakeWindow;
let fakeFetch: FakeFetch;
let fetchMock: FakeFetch["fetch"];
let pending: FakeFetch["pending"];

const bodies = () => fakeFetch.bodies() as Record<string, unknown>[];

async function loadReporter(): Promise<Reporter> {
  vi.resetModules();
  return import("./crashReporter");
}

async function settle() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

beforeEach(() => {
  fake = installFakeWindow();
  vi.stubGlobal("navigator", { userAgent });
  fakeFetch = installFakeFetch();
  fetchMock = fakeFetch.fetch;
  pending = fakeFetch.pending;
});

describe("crash reporter", () => {
  it("posts the record with its members in order, empty texts as null, the whole user agent", async () => {
    const { reportError } = await loadReporter();
    await reportError({ errorType: "TypeError", errorMessage: "", stackTrace: "at x" });
    await settle();
    const [url, init] = fetchMock.mock.calls[0]! as [string, RequestInit];
    expect(url).toBe("http://127.0.0.1:8787/api/crash-reports");
    expect(init.headers).toEqual({ "Content-Type": "application/json" });
    expect(init.body).toBe(
      JSON.stringify({
        source: "web-client",
        app_version: "unknown",
        os_info: userAgent,
        error_type: "TypeError",
        error_message: null,
        stack_trace: "at x",
        metadata: null,
      }),
    );
  });

  it("sends reports one at a time in the order they were made, dropping failed ones", async () => {
    const { reportError } = await loadReporter();
    void reportError({ errorMessage: "first" });
    void reportError({ errorMessage: "second" });
    void reportError({ errorMessage: "third" });
    await settle();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    pending.shift()!.reject();
    await settle();
    expect(fetchMock).toHaveBeenCalledTimes(2);
    pending.shift()!.resolve();
    await settle();
    pending.shift()!.resolve();
    await settle();
    expect(bodies().map((b) => b.error_message)).toEqual(["first", "second", "third"]);
  });

  it("turns uncaught errors and unhandled rejections into reports", async () => {
    const { installErrorHooks } = await loadReporter();
    installErrorHooks();
    installErrorHooks();
    const error = new RangeError("too far");
    fake.window.dispatchEvent(Object.assign(new Event("error"), { error, message: "Uncaught RangeError: too far" }));
    fake.window.dispatchEvent(
      Object.assign(new Event("error"), { error: null, message: "Script error.", filename: "app.js", lineno: 3, colno: 9 }),
    );
    fake.window.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: "plain text" }));
    for (let i = 0; i < 3; i++) {
      await settle();
      pending.shift()?.resolve();
    }
    expect(bodies().map((b) => [b.error_type, b.error_message, b.stack_trace])).toEqual([
      ["RangeError", "Uncaught RangeError: too far", error.stack],
      ["UncaughtError", "Script error.", "app.js:3:9"],
      ["UnhandledRejection", "plain text", null],
    ]);
  });

  it.each([
    ["the store's refusal, uncaught", "store"],
    ["the web view's own refusal, uncaught", "webview"],
    ["the store's refusal, in a render", "render"],
  ])("sends no report for a full storage (%s), and tells the user instead", async (_, kind) => {
    const { installErrorHooks, reportRenderError } = await loadReporter();
    const { StorageFullError, onStorageFull } = await import("../store/storageFull");
    const told: unknown[] = [];
    onStorageFull((what) => told.push(what));
    installErrorHooks();
    if (kind === "render") await reportRenderError(new StorageFullError(), "\n    at Page");
    else {
      const error = kind === "store" ? new StorageFullError() : Object.assign(new Error("The quota has been exceeded."), { name: "QuotaExceededError" });
      fake.window.dispatchEvent(Object.assign(new Event("error"), { error, message: `Uncaught ${error.name}` }));
    }
    await settle();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(told).toEqual([{ key: "errors.storage.other" }]);
  });

  it("builds render-failure reports with the component stack", async () => {
    const { renderErrorReport } = await loadReporter();
    const error = new Error("boom");
    error.stack = "Error: boom";
    expect(renderErrorReport(error, "\n    at Page")).toEqual({
      errorType: "Error",
      errorMessage: "boom",
      stackTrace: "Error: boom\n\nComponent stack:\n    at Page",
    });
    expect(renderErrorReport("bad", null)).toEqual({ errorType: "RenderError", errorMessage: "bad", stackTrace: null });
  });
});
