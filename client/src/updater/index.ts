// Stand-in for the updater controller: the frame starts it and shows its state, and a check
// always answers that no update is offered. Nothing is downloaded or installed until the
// controller itself lands in this module.
export type UpdaterStatus = "idle" | "checking" | "available" | "up-to-date" | "downloading" | "downloaded" | "error";

export interface UpdaterState {
  status: UpdaterStatus;
  update: { version: string; date: string; body: string } | null;
  progress: { downloaded: number; total: number } | null;
  error: string | null;
}

type UpdaterListener = (state: UpdaterState) => void;

const state: UpdaterState = { status: "idle", update: null, progress: null, error: null };
const updaterListeners = new Set<UpdaterListener>();

export function getUpdaterState(): UpdaterState {
  return { ...state };
}

export function subscribeUpdater(listener: UpdaterListener): () => void {
  updaterListeners.add(listener);
  return () => updaterListeners.delete(listener);
}

/** How a check ended. */
export type CheckOutcome = "available" | "up-to-date" | "error" | "downloaded";

function setUpdaterState(patch: Partial<UpdaterState>): void {
  Object.assign(state, patch);
  for (const listener of updaterListeners) {
    try {
      listener(state);
    } catch {
      // One failing listener must not keep the others from hearing of the change.
    }
  }
}

/** Never throws; the stand-in finds no update. */
export function checkForUpdates(_options: { silent?: boolean } = {}): Promise<CheckOutcome> {
  setUpdaterState({ status: "checking", error: null });
  setUpdaterState({ status: "up-to-date", update: null });
  return Promise.resolve("up-to-date");
}

export function startAutoCheck(): void {}

export function listenMenuCheck(): Promise<() => void> {
  return Promise.resolve(() => {});
}

export function installAndRelaunch(): Promise<void> {
  return Promise.resolve();
}
