// The one door to the desktop shell. Inside the shell every call passes through unchanged,
// failures included (the command's error text); outside it the browser preview answers.
import { shellBridge } from "./bridge";
import { previewPlatform } from "./preview";
import { shellPlatform } from "./shellPlatform";
import type { InvokeCommand, Platform } from "./types";

export type * from "./commands";
export type {
  FileFilter,
  MessageKind,
  Platform,
  SaveDialogOptions,
  ShellBridge,
  UpdateDownloadEvent,
  UpdateRecord,
} from "./types";

/** Whether the page runs inside the desktop shell; decided once, when the module loads. */
export const isShell: boolean = shellBridge() !== null;

const platform: Platform = isShell ? shellPlatform : previewPlatform;

export const invokeCommand: InvokeCommand = (name: string, args: Record<string, unknown> = {}) =>
  platform.invokeCommand(name, args);

export function scanFolder(folderPath: string) {
  return invokeCommand("scan_folder", { folderPath });
}

/** A single folder chosen by the user, or null when the dialog is cancelled. */
export function pickFolder(title = "选择文件夹"): Promise<string | null> {
  return platform.pickFolder(title);
}

/** A URL the web view can show a local file from; the path itself when none can be made. */
export function fileSrc(path: string): string {
  return platform.fileSrc(path);
}

export const saveDialog: Platform["saveDialog"] = (options) => platform.saveDialog(options);
export const messageDialog: Platform["messageDialog"] = (message, options) => platform.messageDialog(message, options);
export const writeFile: Platform["writeFile"] = (path, bytes) => platform.writeFile(path, bytes);
export const writeTextFile: Platform["writeTextFile"] = (path, contents) => platform.writeTextFile(path, contents);
export const getAppVersion: Platform["getAppVersion"] = () => platform.getAppVersion();
export const getAppName: Platform["getAppName"] = () => platform.getAppName();
export const openUrl: Platform["openUrl"] = (url, openWith) => platform.openUrl(url, openWith);
export const listenEvent: Platform["listenEvent"] = (event, handler) => platform.listenEvent(event, handler);
export const checkForUpdate: Platform["checkForUpdate"] = () => platform.checkForUpdate();
export const downloadUpdate: Platform["downloadUpdate"] = (handle, onEvent) => platform.downloadUpdate(handle, onEvent);
export const installUpdate: Platform["installUpdate"] = (handle) => platform.installUpdate(handle);
export const exitApp: Platform["exitApp"] = (code) => platform.exitApp(code);
export const relaunchApp: Platform["relaunchApp"] = () => platform.relaunchApp();
