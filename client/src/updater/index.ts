// The page's one updater: the controller wired to the shell. Start-up calls `startAutoCheck`
// and `listenMenuCheck`; the sidebar and the About section read and drive it.
import { checkForUpdate, downloadUpdate, installUpdate, isShell, listenEvent, messageDialog, relaunchApp } from "../platform";
import { track } from "../telemetry/tracker";
import { createUpdater, type UpdaterPlatform } from "./controller";

export type { CheckOutcome, UpdaterState, UpdaterStatus } from "./controller";

const previewFlagKey = "bv-updater-mock-ready";

/** A service's client, or a rejection outside the desktop shell, where it cannot be loaded. */
function shellService<T>(service: string, client: T): Promise<T> {
  return isShell ? Promise.resolve(client) : Promise.reject(new Error(`${service} service unavailable outside the desktop shell`));
}

const shellUpdater: UpdaterPlatform = {
  loadUpdater: () =>
    shellService("updater", {
      async check() {
        const offered = await checkForUpdate();
        if (!offered) return null;
        return {
          available: true,
          ...offered,
          download: (onEvent) => downloadUpdate(offered.handle, onEvent),
          install: () => installUpdate(offered.handle),
        };
      },
    }),
  loadProcess: () => shellService("process", { relaunch: relaunchApp }),
  loadEvents: () => shellService("event", { listen: listenEvent }),
  track,
  previewFlag: () => localStorage.getItem(previewFlagKey),
  // Outside the shell the preview's notice falls back to the browser's own alert.
  messageDialog: async (message) => (isShell ? messageDialog(message) : alert(message)),
  now: () => new Date(),
};

const updater = createUpdater(shellUpdater);

export const { getUpdaterState, subscribeUpdater, checkForUpdates, installAndRelaunch, startAutoCheck, listenMenuCheck } =
  updater;
