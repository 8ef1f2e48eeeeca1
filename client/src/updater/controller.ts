// The self-update controller: one state per page, checked silently at start and every five
// minutes, visibly on request; an offered update is downloaded at once and installed only when
// the user asks. Everything the shell provides comes in through `UpdaterPlatform`, so the
// controller runs the same in the page and under Node tests.
export type UpdaterStatus = "idle" | "checking" | "available" | "up-to-date" | "downloading" | "downloaded" | "error";

export interface UpdateInfo {
  version: string;
  date: string;
  body: string;
}

export interface UpdaterState {
  status: UpdaterStatus;
  update: UpdateInfo | null;
  progress: { downloaded: number; total: number } | null;
  error: string | null;
}

export type UpdaterListener = (state: UpdaterState) => void;

/** How a check ended. */
export type CheckOutcome = "available" | "up-to-date" | "error" | "downloaded";

/** The download's progress, in the order the shell reports it. */
export type DownloadEvent =
  | { event: "Started"; contentLength?: number }
  | { event: "Progress"; chunkLength?: number }
  | { event: "Finished" };

/** The updater service's handle of one offered update. */
export interface UpdateHandle {
  available: boolean;
  version?: string;
  date?: string;
  body?: string;
  download(onEvent: (event: DownloadEvent) => void): Promise<void>;
  install(): Promise<void>;
}

export interface UpdaterClient {
  check(): Promise<UpdateHandle | null>;
}

export interface ProcessClient {
  relaunch(): Promise<void>;
}

export interface EventClient {
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

/** Each loader rejects when its service cannot be loaded. */
export interface UpdaterPlatform {
  loadUpdater(): Promise<UpdaterClient>;
  loadProcess(): Promise<ProcessClient>;
  loadEvents(): Promise<EventClient>;
  track(event: string, props: Record<string, unknown>): void;
  /** Whether the preview mode is on; may throw. */
  previewFlag(): string | null;
  messageDialog(message: string): Promise<void>;
  now(): Date;
}

export const autoCheckIntervalMs = 300_000;
export const menuCheckEvent = "menu://check-for-updates";
export const pluginUnavailableText = "updater plugin unavailable";
export const nothingToInstallText = "no downloaded update to install";

const previewNote = "Preview release notes: this update exists only to show the update screens.";
const previewInstallNotice = "Preview mode: the application would now close and install the update.";

export function errorText(failure: unknown): string {
  if (failure instanceof Error && failure.message) return failure.message;
  if (typeof failure === "object" && failure !== null && typeof (failure as { message?: unknown }).message === "string") {
    const message = (failure as { message: string }).message;
    if (message) return message;
  }
  return String(failure);
}

export interface Updater {
  getUpdaterState: () => UpdaterState;
  subscribeUpdater: (listener: UpdaterListener) => () => void;
  checkForUpdates: (options?: { silent?: boolean }) => Promise<CheckOutcome>;
  installAndRelaunch: () => Promise<void>;
  startAutoCheck: () => void;
  listenMenuCheck: () => Promise<() => void>;
}

export function createUpdater(platform: UpdaterPlatform): Updater {
  const state: UpdaterState = { status: "idle", update: null, progress: null, error: null };
  const updaterListeners = new Set<UpdaterListener>();
  let pendingUpdate: UpdateHandle | null = null;
  let inFlightCheck: Promise<CheckOutcome> | null = null;
  let autoCheckStarted = false;

  function setUpdaterState(patch: Partial<UpdaterState>): void {
    Object.assign(state, patch);
    for (const listener of [...updaterListeners]) {
      try {
        listener(state);
      } catch {
        // One failing listener must not keep the others from hearing of the change.
      }
    }
  }

  function previewMode(): boolean {
    try {
      return platform.previewFlag() === "1";
    } catch {
      return false;
    }
  }

  function trackQuietly(event: string): void {
    try {
      platform.track(event, { version: state.update?.version ?? "" });
    } catch {
      // Usage events never stand in the way of an update.
    }
  }

  async function downloadUpdate(): Promise<void> {
    const handle = pendingUpdate;
    if (!handle) return;
    setUpdaterState({ status: "downloading", progress: { downloaded: 0, total: 0 }, error: null });
    let downloaded = 0;
    let total = 0;
    // A later check that found the update again replaced the handle and downloads anew; this
    // download then tells nothing more, neither its progress nor how it ended.
    const superseded = () => pendingUpdate !== handle;
    try {
      await handle.download((event) => {
        if (superseded()) return;
        if (event.event === "Started") {
          total = event.contentLength ?? 0;
          setUpdaterState({ progress: { downloaded: 0, total } });
        } else if (event.event === "Progress") {
          downloaded += event.chunkLength ?? 0;
          setUpdaterState({ progress: { downloaded, total } });
        }
      });
      if (superseded()) return;
      setUpdaterState({ status: "downloaded" });
      trackQuietly("update_downloaded");
    } catch (failure) {
      if (superseded()) return;
      setUpdaterState({ status: "error", error: errorText(failure) });
    }
  }

  async function runCheck(silent: boolean): Promise<CheckOutcome> {
    let client: UpdaterClient;
    try {
      client = await platform.loadUpdater();
    } catch {
      if (!silent) setUpdaterState({ status: "error", error: pluginUnavailableText });
      return "error";
    }
    setUpdaterState({ status: "checking", error: null });
    try {
      const handle = await client.check();
      if (handle?.available) {
        pendingUpdate = handle;
        setUpdaterState({
          status: "available",
          update: { version: handle.version ?? "", date: handle.date ?? "", body: handle.body ?? "" },
        });
        void downloadUpdate();
        return "available";
      }
      setUpdaterState({ status: "up-to-date", update: null });
      return "up-to-date";
    } catch (failure) {
      setUpdaterState({ status: "error", error: errorText(failure) });
      return "error";
    }
  }

  function checkForUpdates(options: { silent?: boolean } = {}): Promise<CheckOutcome> {
    if (inFlightCheck) return inFlightCheck;
    if (previewMode()) {
      setUpdaterState({
        status: "downloaded",
        update: { version: "0.2.0", date: platform.now().toISOString(), body: previewNote },
        progress: null,
        error: null,
      });
      return Promise.resolve("downloaded");
    }
    const check = runCheck(options.silent ?? false).finally(() => {
      inFlightCheck = null;
    });
    inFlightCheck = check;
    return check;
  }

  async function installAndRelaunch(): Promise<void> {
    if (previewMode()) {
      await platform.messageDialog(previewInstallNotice).catch(() => {});
      return;
    }
    const handle = pendingUpdate;
    if (!handle) {
      setUpdaterState({ status: "error", error: nothingToInstallText });
      return;
    }
    trackQuietly("update_installed");
    try {
      await handle.install();
      let process: ProcessClient;
      try {
        process = await platform.loadProcess();
      } catch {
        // Without the process service the new version starts with the next launch.
        return;
      }
      await process.relaunch();
    } catch (failure) {
      setUpdaterState({ status: "error", error: errorText(failure) });
    }
  }

  function startAutoCheck(): void {
    if (autoCheckStarted) return;
    autoCheckStarted = true;
    if (previewMode()) {
      void checkForUpdates({ silent: true });
      return;
    }
    const tick = () => {
      if (state.status === "downloading" || state.status === "downloaded") return;
      void checkForUpdates({ silent: true });
    };
    tick();
    // Runs for the life of the page; nothing ever stops it.
    setInterval(tick, autoCheckIntervalMs);
  }

  async function listenMenuCheck(): Promise<() => void> {
    try {
      const events = await platform.loadEvents();
      return await events.listen(menuCheckEvent, () => {
        void checkForUpdates({ silent: false });
      });
    } catch {
      return () => {};
    }
  }

  return {
    getUpdaterState: () => ({ ...state }),
    subscribeUpdater: (listener) => {
      updaterListeners.add(listener);
      return () => {
        updaterListeners.delete(listener);
      };
    },
    checkForUpdates,
    installAndRelaunch,
    startAutoCheck,
    listenMenuCheck,
  };
}
