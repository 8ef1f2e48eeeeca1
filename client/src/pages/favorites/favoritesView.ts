// Rules of the favourites page that need no view.
import { formatPanelFileSize } from "../batch/drawerContent";
import type { Favorite } from "../../store/records";
import { isRecord, missingMark, numberOf, numberOrMissing } from "../../store/values";

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/**
 * The saving instant in local time as the simplified-Chinese locale writes it by default
 * (year/month/day without leading zeros, then HH:MM:SS), whatever the interface language. Built
 * by hand so that it does not depend on the web view's locale data. A text that is no instant
 * is shown as it stands.
 */
export function formatSavedAt(savedAt: string): string {
  const date = new Date(savedAt);
  if (Number.isNaN(date.getTime())) return savedAt;
  const day = `${date.getFullYear()}/${date.getMonth() + 1}/${date.getDate()}`;
  return `${day} ${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}:${twoDigits(date.getSeconds())}`;
}

/** A favourite's optional copies of the file's size and character count, which the star does not write. */
interface FileFigures {
  fileSize?: unknown;
  charCount?: unknown;
}

export function sizeCell(favorite: Favorite): string {
  const fileSize = numberOf((favorite as Favorite & FileFigures).fileSize);
  return fileSize === null ? missingMark : formatPanelFileSize(fileSize);
}

export function charsCell(favorite: Favorite): string {
  const charCount = numberOf((favorite as Favorite & FileFigures).charCount);
  return charCount !== null && charCount > 0 ? charCount.toLocaleString() : missingMark;
}

/** The saved scores; a favourite of an earlier build may hold none, or something else. */
export function scoresOf(favorite: Favorite): Record<string, unknown> {
  return isRecord(favorite.scores) ? favorite.scores : {};
}

export function totalText(favorite: Favorite): string {
  return numberOrMissing(scoresOf(favorite).total);
}

/** The list without every entry of the id. */
export function withoutFavorite(favorites: readonly Favorite[], id: string): Favorite[] {
  return favorites.filter((f) => f.id !== id);
}
