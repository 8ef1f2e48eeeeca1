// @vitest-environment jsdom
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { API_BASE } from "../config";
import { clientSourceTag, type CrashReportPayload } from "../telemetry";
import { domRootPerTest } from "../test/domRoot";
import { installFakeFetch, type FakeFetch } from "../test/fakeFetch";
import { ErrorBoundary } from "./ErrorBoundary";

const dom = domRootPerTest();
let fakeFetch: FakeFetch;

function Broken({ message }: { message: string }): ReactNode {
  throw new TypeError(message);
}

/** Answers every crash-report POST until the sender has nothing left to send. */
async function sendAll(): Promise<CrashReportPayload[]> {
  for (;;) {
    // The reporter's steps are promise callbacks: a macrotask runs only once they are all done.
    await new Promise((resolve) => setTimeout(resolve, 0));
    const next = fakeFetch.pending.shift();
    if (!next) break;
    next.resolve();
  }
  return fakeFetch.bodies() as CrashReportPayload[];
}

beforeEach(() => {
  fakeFetch = installFakeFetch();
  // React logs every failure a boundary catches; the reports are what this test looks at.
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("ErrorBoundary", () => {
  it("sends one crash report per render failure, and none when the crash page draws again", async () => {
    dom.render(
      <ErrorBoundary>
        <Broken message="first" />
      </ErrorBoundary>,
    );
    expect(dom.container.querySelector('[role="alert"] pre')?.textContent).toBe("first");
    // The same boundary drawn again stays on its crash page.
    dom.render(
      <ErrorBoundary>
        <Broken message="first" />
      </ErrorBoundary>,
    );
    // A boundary of its own, as after a reload: its failure is a report of its own.
    dom.render(
      <ErrorBoundary key="reloaded">
        <Broken message="second" />
      </ErrorBoundary>,
    );
    expect(dom.container.querySelector('[role="alert"] pre')?.textContent).toBe("second");

    const reports = await sendAll();
    expect(reports.map((report) => [report.error_type, report.error_message])).toEqual([
      ["TypeError", "first"],
      ["TypeError", "second"],
    ]);
    for (const report of reports) {
      expect(report.source).toBe(clientSourceTag);
      expect(report.stack_trace).toMatch(/^TypeError: .*\n[^]*\n\nComponent stack:\n.*Broken/);
    }
    const urls = fakeFetch.fetch.mock.calls.map((call: unknown[]) => call[0]);
    expect(urls).toEqual([`${API_BASE}/api/crash-reports`, `${API_BASE}/api/crash-reports`]);
  });
});
