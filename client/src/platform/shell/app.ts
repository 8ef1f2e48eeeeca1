import { invoke } from "./core";

export async function getVersion(): Promise<string> {
  return String(await invoke("app|version"));
}

export async function getName(): Promise<string> {
  return String(await invoke("app|name"));
}
