import type { MessageKind, SaveDialogOptions } from "../types";
import { invoke } from "./core";

function pathOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

export async function openDirectory(title: string): Promise<string | null> {
  return pathOrNull(await invoke("dialog|open", { directory: true, multiple: false, title }));
}

export async function save(options: SaveDialogOptions): Promise<string | null> {
  return pathOrNull(await invoke("dialog|save", { ...options }));
}

export async function message(text: string, options: { title?: string; kind?: MessageKind } = {}): Promise<void> {
  await invoke("dialog|message", { message: text, ...options });
}
