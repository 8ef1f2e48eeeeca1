// A storage that is full. The web view gives the client a fixed share of local storage and no
// way to raise it, so a write can be refused at any time once the data has grown. A refused write
// changes nothing (store.ts keeps its caches as the storage is); the screen whose action could not
// be saved tells the user through the notice below, which the frame shows in the current language.
import type { TranslationKey, TranslationVars } from "../i18n/catalog";

/** The client code of a refused write; `describeError` shows it as "errors.app.storage_full". */
export const storageFullCode = "storage_full";

/** A write the storage refused for lack of room. Its message is the bare client code. */
export class StorageFullError extends Error {
  override name = "StorageFullError";
  constructor(cause?: unknown) {
    super(storageFullCode, { cause });
  }
}

/** Whether a failure is a refused write for lack of room, as the store throws it or as the web view does. */
export function isStorageFull(error: unknown): boolean {
  const name = typeof error === "object" && error !== null ? (error as { name?: unknown }).name : undefined;
  return name === "QuotaExceededError" || name === "StorageFullError";
}

/** What a user action could not save: a catalogue text of the "errors.storage" group and its values. */
export interface NotSaved {
  key: TranslationKey;
  vars?: TranslationVars;
  /**
   * The screen marks what was not saved where the user is working (a field being typed in), so
   * the notice shows beside the page and leaves the focus where it is, and every key still
   * reaches the field. Anything else is told in a dialog that takes the focus.
   */
  marked?: boolean;
}

type Listener = (what: NotSaved) => void;

const listeners = new Set<Listener>();
// Told before any notice listens (the frame is not drawn yet): shown once it does.
const untold: NotSaved[] = [];

/** Tells the user that this could not be saved because the storage is full. */
export function tellStorageFull(what: NotSaved): void {
  if (listeners.size === 0) {
    untold.push(what);
    return;
  }
  for (const listener of listeners) listener(what);
}

/** Follows what is told; answers the function that stops following. */
export function onStorageFull(listener: Listener): () => void {
  listeners.add(listener);
  for (const what of untold.splice(0)) listener(what);
  return () => listeners.delete(listener);
}

/**
 * Runs writes and answers whether the storage took them: false when it refused them for lack of
 * room. Any other failure is no full storage and goes on to the caller as the error it is.
 */
export function writeUnlessFull(write: () => void): boolean {
  try {
    write();
    return true;
  } catch (error) {
    if (!isStorageFull(error)) throw error;
    return false;
  }
}

/**
 * Runs the writes of one user action. A refusal for lack of room is told and answers false, so
 * that the caller shows nothing as saved; any other failure goes on to the caller.
 */
export function saveOrTell(what: NotSaved, write: () => void): boolean {
  if (writeUnlessFull(write)) return true;
  tellStorageFull(what);
  return false;
}

/** As `saveOrTell`, for writes that answer what they stored: that, or null when it was refused. */
export function savedOrTold<T>(what: NotSaved, write: () => T): T | null {
  let stored: T | null = null;
  return saveOrTell(what, () => {
    stored = write();
  })
    ? stored
    : null;
}
