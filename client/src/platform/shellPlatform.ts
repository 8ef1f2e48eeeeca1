// Inside the desktop shell. The service modules are loaded on first use.
import { convertFileSrc, invoke } from "./shell/core";
import type { Platform } from "./types";

export const shellPlatform: Platform = {
  invokeCommand: (name: string, args: Record<string, unknown> = {}) => invoke(name, args),
  async pickFolder(title) {
    return (await import("./shell/dialog")).openDirectory(title);
  },
  fileSrc(path) {
    try {
      return convertFileSrc(path);
    } catch {
      return path;
    }
  },
  async saveDialog(options) {
    return (await import("./shell/dialog")).save(options);
  },
  async messageDialog(message, options) {
    return (await import("./shell/dialog")).message(message, options);
  },
  async writeFile(path, bytes) {
    return (await import("./shell/fs")).writeFile(path, bytes);
  },
  async writeTextFile(path, contents) {
    return (await import("./shell/fs")).writeTextFile(path, contents);
  },
  async getAppVersion() {
    return (await import("./shell/app")).getVersion();
  },
  async getAppName() {
    return (await import("./shell/app")).getName();
  },
  async openUrl(url, openWith) {
    await invoke("opener|open_url", openWith ? { url, with: openWith } : { url });
  },
  async listenEvent(event, handler) {
    return (await import("./shell/event")).listen(event, handler);
  },
  async checkForUpdate() {
    return (await import("./shell/updater")).check();
  },
  async downloadUpdate(handle, onEvent) {
    return (await import("./shell/updater")).download(handle, onEvent);
  },
  async installUpdate(handle) {
    return (await import("./shell/updater")).install(handle);
  },
  async exitApp(code) {
    return (await import("./shell/process")).exit(code);
  },
  async relaunchApp() {
    return (await import("./shell/process")).relaunch();
  },
};
