// The client's own crash reports: failures nothing else catches, posted one at a time, in order.
import { API_BASE } from "../config";
import { isStorageFull, tellStorageFull } from "../store/storageFull";
import { postJson, readAppVersion, safeText, userAgentText } from "./environment";

/** Names the web client as the reporting side (the native side has its own tag). */
export const clientSourceTag = "web-client";
/** The error type of a render failure whose error has no name. */
export const renderErrorType = "RenderError";

export interface CrashReportPayload {
  source: string;
  app_version: string | null;
  os_info: string | null;
  error_type: string | null;
  error_message: string | null;
  stack_trace: string | null;
  metadata: unknown;
}

export interface ErrorReport {
  source?: string;
  errorType?: string | null;
  errorMessage?: string | null;
  stackTrace?: string | null;
  metadata?: unknown;
}

const reportQueue: CrashReportPayload[] = [];
let senderRunning = false;
let appVersion: Promise<string> | null = null;
let hooksInstalled = false;

function textOrNull(value: string | null | undefined): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

export async function reportError(report: ErrorReport = {}): Promise<void> {
  // A full storage is no fault of the program: the screens tell the user where it happens, and
  // one that a screen let through is told here instead of reported.
  if (isStorageFull({ name: report.errorType })) {
    tellStorageFull({ key: "errors.storage.other" });
    return;
  }
  try {
    appVersion ??= readAppVersion();
    const version = await appVersion;
    reportQueue.push({
      source: report.source || clientSourceTag,
      app_version: version,
      os_info: userAgentText(),
      error_type: textOrNull(report.errorType),
      error_message: textOrNull(report.errorMessage),
      stack_trace: textOrNull(report.stackTrace),
      metadata: report.metadata ?? null,
    });
    if (!senderRunning) void sendCrashReports();
  } catch {
    // A crash report must never become a failure of its own.
  }
}

/** Posts the queued reports oldest first, each after the previous one has ended. */
export async function sendCrashReports(): Promise<void> {
  if (senderRunning) return;
  senderRunning = true;
  try {
    for (let payload = reportQueue.shift(); payload; payload = reportQueue.shift()) {
      try {
        await postJson(`${API_BASE}/api/crash-reports`, payload);
      } catch {
        // Dropped: no retry.
      }
    }
  } finally {
    senderRunning = false;
  }
}

interface ErrorLike {
  name?: unknown;
  message?: unknown;
  stack?: unknown;
}

function member(value: unknown, key: keyof ErrorLike): string | null {
  if ((typeof value !== "object" && typeof value !== "function") || value === null) return null;
  const field = (value as ErrorLike)[key];
  return typeof field === "string" && field !== "" ? field : null;
}

export function uncaughtErrorReport(event: Pick<ErrorEvent, "error" | "message" | "filename" | "lineno" | "colno">): ErrorReport {
  return {
    errorType: member(event.error, "name") ?? "UncaughtError",
    errorMessage: safeText(event.message),
    stackTrace: member(event.error, "stack") ?? `${event.filename}:${event.lineno}:${event.colno}`,
  };
}

export function rejectionReport(reason: unknown): ErrorReport {
  return {
    errorType: member(reason, "name") ?? "UnhandledRejection",
    errorMessage: member(reason, "message") ?? safeText(reason),
    stackTrace: member(reason, "stack"),
  };
}

export function renderErrorReport(error: unknown, componentStack?: string | null): ErrorReport {
  const stack = member(error, "stack");
  return {
    errorType: member(error, "name") ?? renderErrorType,
    errorMessage: member(error, "message") ?? safeText(error),
    stackTrace: componentStack ? `${stack ?? ""}\n\nComponent stack:${componentStack}` : stack,
  };
}

/** For the error boundary's callback. */
export function reportRenderError(error: unknown, componentStack?: string | null): Promise<void> {
  return reportError(renderErrorReport(error, componentStack));
}

/** Uncaught errors and unhandled rejections become crash reports; the default handling stays. */
export function installErrorHooks(): void {
  if (hooksInstalled || typeof window === "undefined") return;
  hooksInstalled = true;
  window.addEventListener("error", (event) => void reportError(uncaughtErrorReport(event)));
  window.addEventListener("unhandledrejection", (event) => void reportError(rejectionReport(event.reason)));
}
