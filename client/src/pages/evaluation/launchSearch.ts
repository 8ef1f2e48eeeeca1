// The files the launch dialog lists for a search, best match first.
import type { ResumeFile } from "../../store/records";
import { searchItems } from "../../search";
import { textOf } from "../../store/values";

/** The name the search sees: the file name without a final ".pdf" in any case. */
export function searchName(fileName: string): string {
  return fileName.replace(/\.pdf$/i, "");
}

/** Indices of the listed files, in display order. */
export function visibleIndices(files: readonly ResumeFile[], search: string): number[] {
  const items = files.map((file, idx) => ({ idx, name: searchName(textOf(file.name)) }));
  return searchItems(search, items, (item) => item.name).map((item) => item.idx);
}
