// The only place in the client that reads the shell's object on the window.
import type { ShellBridge } from "./types";

export function shellBridge(): ShellBridge | null {
  const holder = globalThis as { __BRIVEL_SHELL__?: ShellBridge };
  return holder.__BRIVEL_SHELL__ ?? null;
}

/** The bridge, for code that runs only inside the shell. */
export function requireShell(): ShellBridge {
  const bridge = shellBridge();
  if (!bridge) throw new Error("The desktop shell is not available");
  return bridge;
}
