// The client's only persistence: record lists and settings as JSON texts in local storage.
//
// The evaluation and batch lists are read once and then shared by every screen for the life of
// the page: a screen changes a cached record in place and then saves the whole list. Every
// other record is parsed afresh on each read, so each caller holds a copy of its own.
//
// Records are handed out exactly as they are stored: reading never adds, removes or changes a
// field, so a save writes back what was read. Screens read the values they use through the
// helpers of values.ts, which stand in for a missing value or one of another type.
import type { Batch, ChipColor, Eval, Favorite, LaunchDraft, Prefs, Profile } from "./records";
import { isRecord, recordsOf, textOf } from "./values";

export const storageKeys = {
  evals: "brivel_evals",
  batches: "brivel_batches",
  favorites: "brivel_favorites",
  evalSeq: "brivel_eval_seq",
  batchSeq: "brivel_batch_seq",
  profile: "brivel_profile",
  prefs: "brivel_prefs",
} as const;

/** Followed by an evaluation id: that evaluation's launch draft. */
export const launchDraftPrefix = "brivel_launch_draft_";

/** Every key of the client begins with it (the settings' size figure and clearing rely on it). */
export const storagePrefix = "brivel_";

/** The window event that tells open screens to re-read their data. */
export const storeUpdateEvent = "brivel-store-update";

export const chipPalette: readonly ChipColor[] = [
  "#3B82F6",
  "#10B981",
  "#8B5CF6",
  "#F59E0B",
  "#EF4444",
  "#EC4899",
  "#06B6D4",
  "#64748B",
].map((bg) => ({ primary: bg, bg, color: "#ffffff" }));

const defaultDuplicateSuffix = "_复制";

function storage(): Storage {
  return window.localStorage;
}

/**
 * The records of a stored list, as stored. Anything else under the key (absent, not JSON, not a
 * list) reads as an empty list. An entry that is not a record at all (a number, null: only a
 * hand edit writes one) holds nothing a screen could show or keep, and is passed over.
 */
function readList<T>(key: string): T[] {
  return recordsOf(readJson(key)) as T[];
}

/** A stored record as stored, or the given defaults when there is none. */
function readRecord<T>(key: string, defaults: () => T): T {
  const value = readJson(key);
  return isRecord(value) ? (value as T) : defaults();
}

/**
 * A record list read once and then held for the life of the page: every caller gets the same
 * record objects; a save makes the given list the cache and writes it whole.
 */
function cachedList<T extends { id: string }>(key: string) {
  let cache: T[] | null = null;
  const load = (): T[] => (cache ??= readList<T>(key));
  return {
    load,
    save(list: T[]): void {
      cache = list;
      writeJson(key, list);
    },
    get: (id: string): T | null => load().find((record) => record.id === id) ?? null,
    reset(): void {
      cache = null;
    },
  };
}

function now(): string {
  return new Date().toISOString();
}

export function fireStoreUpdate(): void {
  window.dispatchEvent(new Event(storeUpdateEvent));
}

/** Runs the handler on every store event; answers the function that stops it. */
export function onStoreUpdate(handler: () => void): () => void {
  window.addEventListener(storeUpdateEvent, handler);
  return () => window.removeEventListener(storeUpdateEvent, handler);
}

export function readJson(key: string): unknown {
  try {
    const text = storage().getItem(key);
    return text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

/** Stores the value, then fires the store event. A refused write (quota) reaches the caller. */
export function writeJson(key: string, value: unknown): void {
  storage().setItem(key, JSON.stringify(value));
  fireStoreUpdate();
}

/**
 * Starts the store for a page: empties the caches and writes an empty list in place of every
 * missing or unreadable record list. A stored value that is not false stays as it is.
 */
export function initStore(): void {
  evalList.reset();
  batchList.reset();
  for (const key of [storageKeys.evals, storageKeys.batches, storageKeys.favorites]) {
    if (!readJson(key)) writeJson(key, []);
  }
}

/**
 * Takes the next number of a sequence (absent counts as 0). A stored value that is not a decimal
 * number (the store never writes one) restarts the count, but never at an id already in use.
 */
function nextId(seqKey: string, prefix: string, existing: readonly { id: string }[]): string {
  const stored = storage().getItem(seqKey)?.trim() ?? "0";
  const readable = /^\d+$/.test(stored);
  const taken = new Set(readable ? [] : existing.map((record) => record.id));
  let n = readable ? Number(stored) : 0;
  let id: string;
  do {
    n += 1;
    id = prefix + String(n).padStart(5, "0");
  } while (taken.has(id));
  storage().setItem(seqKey, String(n));
  return id;
}

const evalList = cachedList<Eval>(storageKeys.evals);
const batchList = cachedList<Batch>(storageKeys.batches);

// Evaluations

export function loadEvals(): Eval[] {
  return evalList.load();
}

export function saveEvals(list: Eval[]): void {
  evalList.save(list);
}

/** The cached record, deleted ones included, or null. */
export function getEval(id: string): Eval | null {
  return evalList.get(id);
}

export function updateEval(id: string, patch: Partial<Eval>): Eval | null {
  const record = getEval(id);
  if (!record) return null;
  Object.assign(record, patch);
  saveEvals(loadEvals());
  return record;
}

export function nextEvalId(): string {
  return nextId(storageKeys.evalSeq, "E", loadEvals());
}

export function createEval(): Eval {
  const id = nextEvalId();
  const list = loadEvals();
  const colour = chipPalette[list.length % chipPalette.length]!;
  const record: Eval = {
    id,
    chipLabel: "新",
    chipBg: colour.bg,
    chipColor: colour.color,
    name: "",
    note: "",
    jdPreview: "",
    jd: "",
    status: "active",
    prefs: [],
    redlines: [],
    createdAt: now(),
    deleted: false,
    deletedAt: null,
    detailPage: "evaluation-detail-v7.html",
  };
  list.push(record);
  saveEvals(list);
  return record;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

export function duplicateEval(id: string, suffix: string = defaultDuplicateSuffix): Eval | null {
  const source = getEval(id);
  if (!source) return null;
  const list = loadEvals();
  const base = textOf(source.name).replace(new RegExp(`${escapeRegExp(suffix)}[0-9]+$`), "");
  const names = new Set(list.map((e) => e.name));
  let n = 1;
  while (names.has(`${base}${suffix}${n}`)) n += 1;
  const newId = nextEvalId();
  const used = new Set(list.map((e) => e.chipBg));
  const colour = chipPalette.find((c) => !used.has(c.bg)) ?? chipPalette[list.length % chipPalette.length]!;
  const copy: Eval = {
    ...(JSON.parse(JSON.stringify(source)) as Eval),
    id: newId,
    name: `${base}${suffix}${n}`,
    chipBg: colour.bg,
    chipColor: colour.color,
    status: "active",
    deleted: false,
    deletedAt: null,
    createdAt: now(),
  };
  list.push(copy);
  saveEvals(list);
  return copy;
}

export function softDeleteEval(id: string): Eval | null {
  return updateEval(id, { deleted: true, deletedAt: now() });
}

/** Removes the evaluation and all its batches; favourites and its launch draft stay. */
export function hardDeleteEval(id: string): void {
  saveEvals(loadEvals().filter((e) => e.id !== id));
  saveBatches(loadBatches().filter((b) => b.evalId !== id));
}

// Batches

export function loadBatches(): Batch[] {
  return batchList.load();
}

/** Batches are stored newest first; a caller puts a new one at the front. */
export function saveBatches(list: Batch[]): void {
  batchList.save(list);
}

export function getBatch(id: string): Batch | null {
  return batchList.get(id);
}

/** The evaluation's batches that are not deleted, newest first. */
export function batchesOfEval(evalId: string): Batch[] {
  return loadBatches().filter((b) => b.evalId === evalId && !b.deleted);
}

export function nextBatchId(): string {
  return nextId(storageKeys.batchSeq, "B", loadBatches());
}

// Other records, parsed afresh on every read

export function loadFavorites(): Favorite[] {
  return readList<Favorite>(storageKeys.favorites);
}

export function saveFavorites(list: Favorite[]): void {
  writeJson(storageKeys.favorites, list);
}

export function loadProfile(): Profile {
  return readRecord<Profile>(storageKeys.profile, () => ({}));
}

export function saveProfile(profile: Profile): void {
  writeJson(storageKeys.profile, profile);
}

export function loadPrefs(): Prefs {
  return readRecord<Prefs>(storageKeys.prefs, () => ({ fontSize: 0 }));
}

/** Writers pass the whole record: read it, change one field, save it. */
export function savePrefs(prefs: Prefs): void {
  writeJson(storageKeys.prefs, prefs);
}

export function loadLaunchDraft(evalId: string): LaunchDraft | null {
  if (!evalId) return null;
  const draft = readJson(launchDraftPrefix + evalId);
  return isRecord(draft) ? (draft as unknown as LaunchDraft) : null;
}

/** Drafts are written without a store event: no screen re-reads on them. */
export function saveLaunchDraft(evalId: string, draft: LaunchDraft): void {
  if (!evalId) return;
  storage().setItem(launchDraftPrefix + evalId, JSON.stringify(draft));
}

export function removeLaunchDraft(evalId: string): void {
  if (!evalId) return;
  storage().removeItem(launchDraftPrefix + evalId);
}
