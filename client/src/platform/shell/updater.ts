import type { UpdateDownloadEvent, UpdateRecord } from "../types";
import { invoke } from "./core";
import { listen } from "./event";

/** The shell reports the download's progress as this event while "updater|download" runs. */
export const downloadProgressEvent = "updater://download-progress";

/** The offered update, or null when there is none. */
export async function check(): Promise<UpdateRecord | null> {
  const answer = (await invoke("updater|check")) as Partial<UpdateRecord> | null;
  if (answer === null || typeof answer !== "object") return null;
  return { version: String(answer.version ?? ""), date: String(answer.date ?? ""), body: String(answer.body ?? "") };
}

export async function download(onEvent: (event: UpdateDownloadEvent) => void): Promise<void> {
  const stop = await listen(downloadProgressEvent, (payload) => onEvent(payload as UpdateDownloadEvent));
  try {
    await invoke("updater|download");
  } finally {
    stop();
  }
}

export async function install(): Promise<void> {
  await invoke("updater|install");
}
