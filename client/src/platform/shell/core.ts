// The shell's command call and local-file URLs; loaded with the page.
import { requireShell } from "../bridge";

export function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return requireShell().invoke(command, args);
}

export function convertFileSrc(path: string): string {
  return requireShell().convertFileSrc(path);
}
