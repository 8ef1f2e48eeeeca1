import type { UpdateDownloadEvent, UpdateRecord } from "../types";
import { invoke } from "./core";
import { listen } from "./event";

/**
 * The shell reports the download's progress as this event while "updater|download" runs. Every
 * event carries the channel its download named, since several downloads may run at once.
 */
export const downloadProgressEvent = "updater://download-progress";

let nextChannel = 0;

/** The offered update, or null when there is none. */
export async function check(): Promise<UpdateRecord | null> {
  const answer = (await invoke("updater|check")) as Partial<UpdateRecord> | null;
  if (answer === null || typeof answer !== "object") return null;
  return {
    version: String(answer.version ?? ""),
    date: String(answer.date ?? ""),
    body: String(answer.body ?? ""),
    handle: Number(answer.handle),
  };
}

export async function download(handle: number, onEvent: (event: UpdateDownloadEvent) => void): Promise<void> {
  // Unique across reloads too: a download started by an earlier page may still report.
  const channel = `${Date.now().toString(36)}-${(nextChannel += 1)}-${Math.random().toString(36).slice(2)}`;
  const stop = await listen(downloadProgressEvent, (payload) => {
    const { channel: from, ...event } = payload as UpdateDownloadEvent & { channel?: unknown };
    if (from === channel) onEvent(event);
  });
  try {
    await invoke("updater|download", { handle, channel });
  } finally {
    stop();
  }
}

export async function install(handle: number): Promise<void> {
  await invoke("updater|install", { handle });
}
