import { invoke } from "./core";

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

export async function exists(path: string): Promise<boolean> {
  return (await invoke("fs|exists", { path })) === true;
}

export async function writeFile(path: string, bytes: Uint8Array): Promise<void> {
  await invoke("fs|write_file", { path, data: toBase64(bytes) });
}

export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke("fs|write_text_file", { path, contents });
}
