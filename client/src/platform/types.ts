// The page's API to the shell, and the one interface that both the shell implementation and
// the browser preview implement.
import type { CommandArgs, CommandName, CommandResult } from "./commands";

/** What the shell injects into the page before any script runs. */
export interface ShellBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  convertFileSrc(path: string): string;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: FileFilter[];
}

/** An update the updater service offers, as it describes it, with the handle of that offer. */
export interface UpdateRecord {
  version: string;
  date: string;
  body: string;
  handle: number;
}

/** The download's progress events, in this order: one start, any number of chunks, one finish. */
export type UpdateDownloadEvent =
  | { event: "Started"; contentLength?: number }
  | { event: "Progress"; chunkLength?: number }
  | { event: "Finished" };

export type MessageKind = "info" | "warning" | "error";

export interface InvokeCommand {
  <K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandResult<K>>;
  (name: string, args?: Record<string, unknown>): Promise<unknown>;
}

export interface Platform {
  invokeCommand: InvokeCommand;
  pickFolder(title: string): Promise<string | null>;
  fileSrc(path: string): string;
  /** The chosen path, or null on cancel. */
  saveDialog(options: SaveDialogOptions): Promise<string | null>;
  messageDialog(message: string, options?: { title?: string; kind?: MessageKind }): Promise<void>;
  writeFile(path: string, bytes: Uint8Array): Promise<void>;
  writeTextFile(path: string, contents: string): Promise<void>;
  getAppVersion(): Promise<string>;
  getAppName(): Promise<string>;
  /** With `openWith`, the named application opens it; else the system's handler for its scheme. */
  openUrl(url: string, openWith?: string): Promise<void>;
  /** Answers the function that ends the listening. */
  listenEvent(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  /** The offered newer version, or null when none is offered. */
  checkForUpdate(): Promise<UpdateRecord | null>;
  /**
   * Downloads the offered update and checks its signature; `onEvent` hears this download's
   * progress only. Fails once a newer check has replaced the offer.
   */
  downloadUpdate(handle: number, onEvent: (event: UpdateDownloadEvent) => void): Promise<void>;
  /** Puts the offer's downloaded, verified package in place of the running application. */
  installUpdate(handle: number): Promise<void>;
  exitApp(code?: number): Promise<void>;
  relaunchApp(): Promise<void>;
}
