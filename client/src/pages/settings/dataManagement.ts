// The Data Management section's logic: the overview figures, the storage figure, the JSON
// backup and the clearing of all data. Storage and the shell's services are parameters, so the
// logic runs in Node against a fake.
import { retireAllRuns } from "../../batch/runs";
import { formatDate } from "../../batch/time";
import { saveDialog, writeTextFile } from "../../platform";
import type { Batch, Eval, Favorite } from "../../store/records";
import { initStore, storageKeys, storagePrefix } from "../../store/store";

/** The members of the backup, in the order they are written. */
const backupKeys = [storageKeys.evals, storageKeys.batches, storageKeys.favorites, storageKeys.profile, storageKeys.prefs];

export const backupVersion = "v0.1.0-beta";

export interface DataOverview {
  evals: number;
  batches: number;
  /** Candidates of every batch, deleted batches included. */
  resumes: number;
  favorites: number;
}

export function dataOverview(evals: readonly Eval[], batches: readonly Batch[], favorites: readonly Favorite[]): DataOverview {
  return {
    evals: evals.filter((e) => e.deleted !== true).length,
    batches: batches.filter((b) => b.deleted !== true).length,
    resumes: batches.reduce((sum, b) => sum + (Array.isArray(b.candidates) ? b.candidates.length : 0), 0),
    favorites: favorites.length,
  };
}

/** The client's own keys, collected before anyone changes the storage. */
function clientKeys(storage: Storage): string[] {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i += 1) {
    const key = storage.key(i);
    if (key?.startsWith(storagePrefix)) keys.push(key);
  }
  return keys;
}

/** Two bytes per stored character of the client's keys, in MB with two decimals. */
export function storageSizeMB(storage: Storage = window.localStorage): string {
  const bytes = clientKeys(storage).reduce((sum, key) => sum + (storage.getItem(key)?.length ?? 0) * 2, 0);
  return (bytes / 1024 / 1024).toFixed(2);
}

/** One member per stored record key, its text parsed where it is JSON, then the stamp. */
export function backupDocument(storage: Storage, now: Date): Record<string, unknown> {
  const doc: Record<string, unknown> = {};
  for (const key of backupKeys) {
    const text = storage.getItem(key);
    if (text === null) continue;
    try {
      doc[key] = JSON.parse(text) as unknown;
    } catch {
      doc[key] = text;
    }
  }
  doc._exportedAt = now.toISOString();
  doc._version = backupVersion;
  return doc;
}

/** Named by the local date, while the stamp inside is UTC: near midnight the two can differ. */
export function backupFileName(now: Date): string {
  return `brivel-export-${formatDate(now).replaceAll("-", "")}.json`;
}

/**
 * How long an offered file's address stays valid. The web view reads the file only after the
 * click has returned, and on a busy machine that can be seconds later; once the download has
 * started it holds the file itself. A minute is far beyond that, and one backup's text kept that
 * long costs little.
 */
export const offeredFileLifeMs = 60_000;

/** Offers the text as a file through the web view's own download. */
export function offerDownload(text: string, fileName: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: "application/json" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), offeredFileLifeMs);
}

export interface BackupServices {
  storage: Storage;
  now: () => Date;
  saveDialog: typeof saveDialog;
  writeTextFile: typeof writeTextFile;
  offerDownload: typeof offerDownload;
}

const shellBackupServices: BackupServices = {
  get storage() {
    return window.localStorage;
  },
  now: () => new Date(),
  saveDialog,
  writeTextFile,
  offerDownload,
};

/**
 * Writes the backup where the user chooses. Any failure of the dialog or the write falls back to
 * a download of the same file; a cancelled dialog writes nothing.
 */
export async function exportAllData(services: BackupServices = shellBackupServices): Promise<void> {
  const now = services.now();
  const text = JSON.stringify(backupDocument(services.storage, now), null, 2);
  const fileName = backupFileName(now);
  let path: string | null;
  try {
    path = await services.saveDialog({ defaultPath: fileName, filters: [{ name: "JSON", extensions: ["json"] }] });
  } catch {
    services.offerDownload(text, fileName);
    return;
  }
  if (!path) return;
  try {
    await services.writeTextFile(path, text);
  } catch {
    services.offerDownload(text, fileName);
  }
}

/**
 * Stops every launch and batch run under way, paused ones included, so that none of them sends a
 * cleared resume or stores a late answer into the batch that takes its id afresh; then removes
 * every key of the client and starts the store afresh, so that no cached record can be shown or
 * written back, and goes home. Other keys stay.
 */
export function clearAllData(navigate: (path: string) => unknown): void {
  retireAllRuns();
  const storage = window.localStorage;
  for (const key of clientKeys(storage)) storage.removeItem(key);
  initStore();
  void navigate("/");
}
