// Stand-in for the updater controller: the frame starts it and shows its state, but no update
// is ever checked or installed until the controller itself lands in this module.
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

export function startAutoCheck(): void {}

export function listenMenuCheck(): Promise<() => void> {
  return Promise.resolve(() => {});
}

export function installAndRelaunch(): Promise<void> {
  return Promise.resolve();
}
