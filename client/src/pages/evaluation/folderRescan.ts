// The launch dialog reads the linked folder afresh each time it opens, so that the resumes a
// recruiter has dropped into the folder since it was linked are offered, and the ones taken out
// are not. This module tells apart what the fresh read found and stores the list; the page shows
// it. The read and the pick turn a scan's answer into resume files the same way (resumeFilesOf).
import type { PdfFile } from "../../platform";
import type { ResumeFile } from "../../store/records";
import { getEval, updateEval } from "../../store/store";
import { textOf } from "../../store/values";
import { resumeFilesOf } from "./evalForm";

/** What a fresh read of the linked folder found. */
export type FolderRescan =
  | { kind: "files"; files: ResumeFile[] }
  /** The folder is there, but the scan listed no PDF file in it. */
  | { kind: "empty" }
  /** Nothing is at the folder's path any more: moved, renamed or deleted, or its disk is gone. */
  | { kind: "missing" }
  /** The scan failed; `error` is the system's text. */
  | { kind: "unreadable"; error: string };

/** What the launch dialog's list shows: the read under way, the fresh list, or why there is none. */
export type LaunchListState = { kind: "scanning" } | { kind: "ready" } | Exclude<FolderRescan, { kind: "files" }>;

export interface RescanDeps {
  scanFolder(path: string): Promise<PdfFile[] | null | undefined>;
  /** Whether anything is at the path (the `check_file_exists` command). */
  pathExists(path: string): Promise<boolean>;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * Reads the folder's resume list anew. The scan answers a folder that is gone as an empty one, so
 * an empty answer is told apart by asking whether the folder's path is still there.
 */
export async function rescanFolder(folderPath: string, deps: RescanDeps): Promise<FolderRescan> {
  try {
    const files = resumeFilesOf(await deps.scanFolder(folderPath));
    if (files.length > 0) return { kind: "files", files };
    return (await deps.pathExists(folderPath)) ? { kind: "empty" } : { kind: "missing" };
  } catch (error) {
    console.error("Folder scan failed:", error);
    return { kind: "unreadable", error: errorText(error) };
  }
}

/**
 * Makes a fresh list the evaluation's stored list and count, as long as the evaluation is still
 * linked to the folder that was read: a folder picked meanwhile keeps its own list. A list equal
 * to the stored one is not written again, so that opening the dialog writes nothing when the
 * folder has not changed. Answers whether it wrote. A write the storage refuses leaves the stored
 * list as it was, and its StorageFullError reaches the caller.
 */
export function storeRescannedFiles(evalId: string, folderPath: string, files: readonly ResumeFile[]): boolean {
  const stored = getEval(evalId);
  if (!stored || textOf(stored.folderPath) !== folderPath) return false;
  if (stored.resumeCount === files.length && JSON.stringify(stored.files) === JSON.stringify(files)) return false;
  updateEval(evalId, { resumeCount: files.length, files: [...files] });
  return true;
}
