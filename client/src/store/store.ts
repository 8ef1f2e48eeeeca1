// The client's only persistence: record lists and settings as JSON texts in local storage.
//
// The evaluation and batch lists are read once and then shared by every screen for the life of
// the page: a screen changes a cached record in place and then saves the whole list. Every
// other record is parsed afresh on each read, so each caller holds a copy of its own.
//
// Records are handed out exactly as they are stored: reading never adds, removes or changes a
// field, so a save writes back what was read. Screens read the values they use through the
// helpers of values.ts, which stand in for a missing value or one of another type.
//
// A write the storage refuses (it is full) changes nothing: the key keeps its text, the caches are
// set back to what is stored, and the caller gets a StorageFullError. Writes that belong together
// (a record and the sequence that numbered it) are stored all or none.
import type { Batch, Candidate, ChipColor, Eval, Favorite, LaunchDraft, Prefs, Profile } from "./records";
import { isStorageFull, StorageFullError } from "./storageFull";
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

/**
 * Followed by a batch id: room kept free for the write that ends that batch's run (see
 * `createBatch`). Its text is a JSON text of filler and is never read.
 */
export const batchReservePrefix = "brivel_batch_reserve_";

/**
 * The room kept for the end of a run, in UTF-16 code units. The end's largest write (aborted, its
 * end time and a reason) grows the batch list by far less; the filler is Chinese, so the web view
 * counts it two bytes a unit, as it counts a list that holds Chinese.
 */
export const batchReserveUnits = 1024;
const reserveText = fillerText(batchReserveUnits);

/**
 * Room kept free so that the deletions which make room still fit in a full storage (see
 * `deletionRoomUnits`). Its text is a JSON text of filler and is never read. It is not a record:
 * the backup leaves it out and clearing all data removes it.
 */
export const deletionReserveKey = "brivel_deletion_reserve";

/**
 * The most a soft delete adds to the stored text of its list, in UTF-16 code units:
 * `,"deleted":true,"deletedAt":"2026-12-15T01:00:00.000Z"` for a record that has neither field
 * (a batch until it is deleted). The filler is Chinese, two bytes a unit, so one slot of it also
 * covers a list that the web view counts two bytes a character.
 */
export const deletionSlotUnits = 54;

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
 * record objects; a save writes the given list whole and makes it the cache.
 *
 * Screens change cached records in place and then save. When the storage refuses the save, the
 * cache is set back to the stored list on the same objects (the list, and each record that is
 * still stored, keep their identity), so that no screen draws a change that was not stored.
 */
function cachedList<T extends { id: string }>(key: string) {
  let cache: T[] | null = null;
  const load = (): T[] => (cache ??= readList<T>(key));
  const restore = (): void => {
    if (cache === null) return;
    const own = new Map(cache.map((record) => [record.id, record]));
    const stored = readList<T>(key).map((record) => {
      const mine = own.get(record.id);
      if (!mine) return record;
      own.delete(record.id);
      const fields = mine as Record<string, unknown>;
      for (const field of Object.keys(fields)) delete fields[field];
      return Object.assign(mine, record);
    });
    cache.length = 0;
    for (const record of stored) cache.push(record);
  };
  return {
    load,
    save(list: T[]): void {
      try {
        writeJson(key, list);
      } catch (error) {
        // Inside `allOrNothing` the whole run is set back once it has ended.
        if (!underWay) restore();
        throw error;
      }
      cache = list;
    },
    get: (id: string): T | null => load().find((record) => record.id === id) ?? null,
    /** Answers what sets the cache back to this moment's list, then to what is stored. */
    mark(): () => void {
      const held = cache;
      return () => {
        cache = held;
        restore();
      };
    },
    reset(): void {
      cache = null;
    },
  };
}

function now(): string {
  return new Date().toISOString();
}

/** A JSON text of Chinese filler, `units` UTF-16 code units long (at least the two quotes). */
function fillerText(units: number): string {
  return JSON.stringify("留".repeat(Math.max(0, units - 2)));
}

export function fireStoreUpdate(): void {
  window.dispatchEvent(new Event(storeUpdateEvent));
}

/** Runs the handler on every store event; answers the function that stops it. */
export function onStoreUpdate(handler: () => void): () => void {
  window.addEventListener(storeUpdateEvent, handler);
  return () => window.removeEventListener(storeUpdateEvent, handler);
}

/** Writes under way that are stored all or none: the texts their keys had before, and their events. */
interface AllOrNothing {
  before: Map<string, string | null>;
  events: number;
}

let underWay: AllOrNothing | null = null;

/** Before a key's first change inside `allOrNothing`, keeps the text it had. */
function touch(key: string): void {
  if (underWay && !underWay.before.has(key)) underWay.before.set(key, storage().getItem(key));
}

/**
 * Stores a text under the key. When the storage refuses it for lack of room, the key keeps its
 * earlier text and the caller gets a StorageFullError.
 */
export function writeText(key: string, text: string): void {
  touch(key);
  try {
    storage().setItem(key, text);
  } catch (error) {
    throw isStorageFull(error) ? new StorageFullError(error) : error;
  }
}

function removeText(key: string): void {
  touch(key);
  storage().removeItem(key);
}

/**
 * Runs writes that belong together, so that the storage holds all of them or none. When one is
 * refused, every key written before it gets its earlier text back, latest first (each step back
 * leaves a total the storage held a moment before, so it fits), the caches are set back to what
 * is stored, and the failure goes on to the caller. The store events of the writes fire once all
 * of them hold, so that no screen re-reads a state that is then undone. Inside another such run
 * the writes join it.
 */
function allOrNothing<T>(writes: () => T): T {
  if (underWay) return writes();
  const run: AllOrNothing = { before: new Map(), events: 0 };
  const setBack = [evalList.mark(), batchList.mark()];
  underWay = run;
  try {
    const result = writes();
    underWay = null;
    for (let i = 0; i < run.events; i += 1) fireStoreUpdate();
    return result;
  } catch (error) {
    underWay = null;
    for (const [key, text] of [...run.before].reverse()) {
      try {
        if (text === null) storage().removeItem(key);
        else storage().setItem(key, text);
      } catch {
        // Cannot happen by the rule above; the failure that matters goes on below.
      }
    }
    for (const back of setBack) back();
    throw error;
  }
}

export function readJson(key: string): unknown {
  try {
    const text = storage().getItem(key);
    return text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

/**
 * Stores the value, then fires the store event. A refused write fires none and throws a
 * StorageFullError; the key keeps its earlier text.
 */
export function writeJson(key: string, value: unknown): void {
  writeText(key, JSON.stringify(value));
  if (underWay) underWay.events += 1;
  else fireStoreUpdate();
}

/**
 * Starts the store for a page: empties the caches and writes an empty list in place of every
 * missing or unreadable record list. A stored value that is not false stays as it is. A full
 * storage writes none of them, which changes nothing that a screen sees: such a list reads as
 * empty, and the first record saved into it writes it.
 */
export function initStore(): void {
  evalList.reset();
  batchList.reset();
  for (const key of [storageKeys.evals, storageKeys.batches, storageKeys.favorites]) {
    if (readJson(key)) continue;
    try {
      writeJson(key, []);
    } catch (error) {
      if (!isStorageFull(error)) throw error;
    }
  }
  dropStaleReserves();
  keepDeletionRoom();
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
  writeText(seqKey, String(n));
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

/** A refused write leaves the record as stored and throws a StorageFullError. */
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

/** The new record and its number are stored together, or, when the storage is full, neither. */
export function createEval(): Eval {
  return allOrNothing(addNewEval);
}

function addNewEval(): Eval {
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

/** As `createEval`, the copy and its number are stored together or not at all. */
export function duplicateEval(id: string, suffix: string = defaultDuplicateSuffix): Eval | null {
  const source = getEval(id);
  if (!source) return null;
  return allOrNothing(() => addCopy(source, suffix));
}

function addCopy(source: Eval, suffix: string): Eval {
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

/** Marks the evaluation deleted; at a full storage it draws on the room kept for deletions. */
export function softDeleteEval(id: string): Eval | null {
  return withDeletionRoom(() => updateEval(id, { deleted: true, deletedAt: now() }));
}

/**
 * Removes the evaluation and all its batches, with the room kept for their runs; favourites and
 * its launch draft stay. Both lists are stored, or neither. Every write makes the storage
 * smaller, so this fits even in a full storage; the room kept for deletions then follows the
 * batches that are left.
 */
export function hardDeleteEval(id: string): void {
  allOrNothing(() => {
    const [gone, kept] = partition(loadBatches(), (b) => b.evalId === id);
    for (const batch of gone) removeText(batchReservePrefix + batch.id);
    saveEvals(loadEvals().filter((e) => e.id !== id));
    saveBatches(kept);
  });
  keepDeletionRoom();
}

// The room kept for deletions.
//
// A full storage is left by deleting: an evaluation's batches one by one, then the evaluation,
// which removes it and them (`hardDeleteEval`, whose writes only shrink). But a soft delete
// makes its record larger, so in a full storage it would be refused, and the way out with it.
// The store therefore keeps one slot of room for each live batch, and one more for the soft
// delete of an evaluation, under one key of filler. A soft delete gives up one slot and then
// writes; since it adds at most a slot, it fits even with no byte free. Deleting a batch takes
// one live batch away, so the room then kept is exactly what is left: a user can delete every
// batch of any evaluation, and the evaluation before or after them, without a refusal, and the
// hard delete that ends it frees the room to keep the rest.
//
// It costs 108 bytes a live batch (a batch itself takes kilobytes), and 23 for the key. A new
// batch brings its slot with it (`createBatch`), so the room is always there for batches made
// since; for older data it is made at start and after each deletion, where it fits. When it is
// used up (the soft deletes of several evaluations with no hard delete between them), a soft
// delete is refused as any write is, and told.

/** The room kept for deletions, in UTF-16 code units of filler: a slot per live batch and one more, or none. */
export function deletionRoomUnits(batches: readonly Batch[] = loadBatches()): number {
  const live = batches.filter((b) => b.deleted !== true).length;
  return live === 0 ? 0 : deletionSlotUnits * (live + 1);
}

function heldDeletionRoom(): number {
  return storage().getItem(deletionReserveKey)?.length ?? 0;
}

function writeDeletionRoom(units: number): void {
  if (units < 2) removeText(deletionReserveKey);
  else writeText(deletionReserveKey, fillerText(units));
}

/**
 * Sets the room kept for deletions to what the live batches call for. Less room always fits;
 * more is made only where the storage takes it, and is tried again at the next deletion or start.
 */
function keepDeletionRoom(): void {
  const units = deletionRoomUnits();
  if (heldDeletionRoom() === units) return;
  try {
    writeDeletionRoom(units);
  } catch (error) {
    if (!isStorageFull(error)) throw error;
  }
}

/**
 * Runs the writes of a soft delete with one slot of the room kept for deletions given up first,
 * so that they fit in a full storage. When they are refused all the same (the room was used up),
 * nothing changes, the room included.
 */
function withDeletionRoom<T>(write: () => T): T {
  const result = allOrNothing(() => {
    const held = heldDeletionRoom();
    if (held > 0) removeText(deletionReserveKey);
    const written = write();
    try {
      writeDeletionRoom(held - deletionSlotUnits);
    } catch (error) {
      // Only a record that grew by more than a slot (one edited by hand) gets here: the deletion
      // holds, and the room is made again where it fits.
      if (!isStorageFull(error)) throw error;
    }
    return written;
  });
  keepDeletionRoom();
  return result;
}

function partition<T>(list: readonly T[], test: (item: T) => boolean): [T[], T[]] {
  const yes: T[] = [];
  const no: T[] = [];
  for (const item of list) (test(item) ? yes : no).push(item);
  return [yes, no];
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

/**
 * Marks the batch deleted (it is not stopped: a running batch goes on). At a full storage it
 * draws on the room kept for deletions. An id no longer stored saves the list unchanged and
 * answers null.
 */
export function softDeleteBatch(batchId: string): Batch | null {
  return withDeletionRoom(() => {
    const batch = getBatch(batchId);
    if (batch) Object.assign(batch, { deleted: true, deletedAt: now() });
    saveBatches(loadBatches());
    return batch;
  });
}

export function nextBatchId(): string {
  return nextId(storageKeys.batchSeq, "B", loadBatches());
}

/**
 * Stores a new batch at the front of the list, built by `build` with the next batch id, and
 * keeps room for the end of its run: a run that fills the storage must still be able to store
 * that it ended, or the batch would stay "running" with no runner behind it, and a user could
 * not even abort it. It also brings the slot that its deletion will take from the room kept for
 * deletions. The batch, its number and its room are stored together, or, when the storage is
 * full, none of them, and no id is used.
 */
export function createBatch(build: (id: string) => Batch): Batch {
  return allOrNothing(() => {
    const batch = build(nextBatchId());
    writeText(batchReservePrefix + batch.id, reserveText);
    const list = loadBatches();
    const roomBefore = deletionRoomUnits(list);
    list.unshift(batch);
    saveBatches(list);
    writeDeletionRoom(heldDeletionRoom() + deletionRoomUnits(list) - roomBefore);
    return batch;
  });
}

/**
 * Copies the patch onto the cached batch and stores the list, keeping room for the end of the
 * run the patch starts (a rerun). The results the batch holds stay beside the new run, in
 * `earlierCandidates`, each until the run stores its own for that file (see `endBatch`). Both are
 * stored, or neither. Null, writing nothing, when the batch is gone.
 */
export function restartBatch(batchId: string, patch: Partial<Batch>): Batch | null {
  const batch = getBatch(batchId);
  if (!batch) return null;
  const earlier = resultsOf(batch);
  // The patch first: a rerun's reset frees the room of the earlier results' list, which they
  // then take again beside the new one.
  return allOrNothing(() => {
    Object.assign(batch, patch);
    if (earlier.length > 0) batch.earlierCandidates = earlier;
    saveBatches(loadBatches());
    writeText(batchReservePrefix + batchId, reserveText);
    return batch;
  });
}

/**
 * Every result the batch holds: its candidates, and the earlier ones that a rerun cut short has
 * not replaced, one per file name.
 */
function resultsOf(batch: Batch): Candidate[] {
  const current = recordsOf(batch.candidates) as unknown as Candidate[];
  const names = new Set(current.map((candidate) => candidate.fileName));
  const earlier = (recordsOf(batch.earlierCandidates) as unknown as Candidate[]).filter((candidate) => !names.has(candidate.fileName));
  return [...current, ...earlier];
}

/**
 * Copies a patch that ends the batch's run onto the cached batch and stores the list, with the
 * room kept for this write given up first. The earlier results that a rerun did not replace go
 * back among the candidates. When even that is refused, nothing changes, the room included.
 * Null, writing nothing, when the batch is gone.
 */
export function endBatch(batchId: string, patch: Partial<Batch>): Batch | null {
  const batch = getBatch(batchId);
  if (!batch) return null;
  return allOrNothing(() => {
    removeText(batchReservePrefix + batchId);
    Object.assign(batch, patch);
    if ("earlierCandidates" in batch) {
      batch.candidates = resultsOf(batch);
      batch.progress = batch.candidates.length;
      delete batch.earlierCandidates;
    }
    saveBatches(loadBatches());
    return batch;
  });
}

/**
 * The room of a run that will never end by itself is given back. A batch that is "running" or
 * "paused" after a reload has no runner, but keeps its room for the user's abort.
 */
function dropStaleReserves(): void {
  const reserved: string[] = [];
  for (let i = 0; i < storage().length; i += 1) {
    const key = storage().key(i);
    if (key?.startsWith(batchReservePrefix)) reserved.push(key);
  }
  if (reserved.length === 0) return;
  const open = new Set(loadBatches().filter((b) => b.status === "running" || b.status === "paused").map((b) => b.id));
  for (const key of reserved) if (!open.has(key.slice(batchReservePrefix.length))) storage().removeItem(key);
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

/**
 * Drafts are written without a store event: no screen re-reads on them. A draft only spares the
 * user some clicks, so one the storage refuses is skipped (answering false), and the draft stored
 * before stays.
 */
export function saveLaunchDraft(evalId: string, draft: LaunchDraft): boolean {
  if (!evalId) return false;
  try {
    writeText(launchDraftPrefix + evalId, JSON.stringify(draft));
    return true;
  } catch (error) {
    if (isStorageFull(error)) return false;
    throw error;
  }
}

export function removeLaunchDraft(evalId: string): void {
  if (!evalId) return;
  removeText(launchDraftPrefix + evalId);
}
