// Ranking of names against a typed query: the text itself first, then its full pinyin, then its
// pinyin initials. Positions count UTF-16 code units, as the rest of the client does.
import { fullPinyin, pinyinInitials } from "./pinyin";

export interface MatchResult {
  score: number;
  hit: boolean;
}

const exactScore = 500_000;
const prefixScore = 400_000;
const containsScore = 300_000;
const pinyinScore = 200_000;
const initialsScore = 100_000;
/** Longer queries of letters are not tried against the initials: they would match too loosely. */
const maxInitialsQuery = 5;

const noQuery: MatchResult = { score: 0, hit: false };

function occurrences(text: string, query: string): number {
  let count = 0;
  for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, at + query.length)) count += 1;
  return count;
}

/** How well the text fits the query; null when it does not fit at all. */
export function matchScore(query: string | null | undefined, text: string | null | undefined): MatchResult | null {
  if (!query) return noQuery;
  if (!text) return null;
  const q = query.trim().toLowerCase();
  if (q === "") return noQuery;
  const s = text.toLowerCase();
  if (s === q) return { score: exactScore, hit: true };

  const at = s.indexOf(q);
  if (at !== -1) return { score: (at === 0 ? prefixScore : containsScore) + 100 * occurrences(s, q) - at, hit: true };

  // Only a query that could be pinyin is converted for: a Chinese character or a blank in it
  // already failed the direct match.
  if (!/^[a-z0-9._\-+/]+$/.test(q)) return null;
  const p = fullPinyin(text).indexOf(q);
  if (p !== -1) return { score: pinyinScore - p, hit: true };
  if (q.length <= maxInitialsQuery && /^[a-z]+$/.test(q)) {
    const j = pinyinInitials(text).indexOf(q);
    if (j !== -1) return { score: initialsScore - j, hit: true };
  }
  return null;
}

/** The items that fit the query, best first, equal scores in their given order; all of them for a blank query. */
export function searchItems<T>(query: string | null | undefined, items: readonly T[], getText: (item: T) => string | null | undefined): T[] {
  if (!query || query.trim() === "") return [...items];
  const ranked: { item: T; score: number; index: number }[] = [];
  items.forEach((item, index) => {
    const result = matchScore(query, getText(item) ?? "");
    if (result?.hit) ranked.push({ item, score: result.score, index });
  });
  ranked.sort((a, b) => b.score - a.score || a.index - b.index);
  return ranked.map((entry) => entry.item);
}
