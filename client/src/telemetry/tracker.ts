// Usage events: queued, and posted in batches to the service. Nothing here ever shows or throws.
import { API_BASE } from "../config";
import { loadPrefs } from "../store/store";
import { postJson, readAppVersion, userAgentText } from "./environment";

export interface UsageEvent {
  event: string;
  props: Record<string, unknown> | null;
  session_id: string | null;
  app_version: string | null;
  os_info: string | null;
  _ts: number;
}

export const flushIntervalMs = 30_000;
export const flushThreshold = 10;
export const queueCap = 200;
export const eventsPerPost = 50;
const firstLaunchKey = "brivel_first_launch_done";
const osInfoLength = 100;

const moduleLoadedAt = Date.now();
let queue: UsageEvent[] = [];
let flushing = false;
let started = false;
let sessionId: string | null = null;
let appVersion: string | null = null;
let osInfo: string | null = null;
let environmentRead: Promise<void> | null = null;
let flushTimer: ReturnType<typeof setInterval> | null = null;

function optedOut(): boolean {
  try {
    return loadPrefs().analyticsOptOut === true;
  } catch {
    return false;
  }
}

function newSessionId(): string {
  const cryptoService = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (typeof cryptoService?.randomUUID === "function") return cryptoService.randomUUID();
  return Date.now().toString(36) + Math.random().toString(36).slice(2);
}

function readEnvironment(): Promise<void> {
  environmentRead ??= readAppVersion().then((version) => {
    appVersion = version;
    osInfo = userAgentText()?.slice(0, osInfoLength) ?? null;
  });
  return environmentRead;
}

export function track(event: string, props?: Record<string, unknown>): void {
  if (optedOut() || queue.length >= queueCap) return;
  queue.push({
    event,
    props: props ?? null,
    session_id: sessionId,
    app_version: appVersion,
    os_info: osInfo,
    _ts: Date.now(),
  });
  if (queue.length >= flushThreshold) void flushEvents();
}

/** Sends up to 50 queued events in one POST; at most one POST is in flight. */
export async function flushEvents(): Promise<void> {
  if (flushing || queue.length === 0) return;
  if (optedOut()) {
    queue = [];
    return;
  }
  flushing = true;
  try {
    await readEnvironment();
    const batch = queue.splice(0, eventsPerPost);
    for (const item of batch) {
      item.app_version ??= appVersion;
      item.os_info ??= osInfo;
    }
    try {
      await postJson(`${API_BASE}/api/events`, batch);
    } catch {
      // No answer at all: put the batch back in front, as far as the cap allows.
      const room = Math.max(0, queueCap - queue.length);
      queue.unshift(...batch.slice(0, room));
    }
  } finally {
    flushing = false;
  }
}

function localStorageOrNull(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

function trackLaunch(): void {
  let firstLaunch = false;
  try {
    const storage = localStorageOrNull();
    if (storage && storage.getItem(firstLaunchKey) === null) {
      storage.setItem(firstLaunchKey, "1");
      firstLaunch = true;
    }
  } catch {
    // Storage refused: count it as a later start.
  }
  if (firstLaunch) track("app_first_launch");
  track("app_launch", { first_launch: firstLaunch });
}

/** Opens the page's usage-event session; only the first call does anything. */
export function initTracker(): void {
  if (started) return;
  started = true;
  sessionId = newSessionId();
  void readEnvironment().then(trackLaunch);
  flushTimer = setInterval(() => void flushEvents(), flushIntervalMs);
  if (typeof window !== "undefined") {
    window.addEventListener("beforeunload", () => {
      track("session_end", { duration_s: Math.round((Date.now() - moduleLoadedAt) / 1000) });
      void flushEvents();
    });
  }
}

/** Stops the periodic flush and flushes once. */
export function stopTracker(): Promise<void> {
  if (flushTimer !== null) clearInterval(flushTimer);
  flushTimer = null;
  return flushEvents();
}
