// The one bound of the suites' waits for a condition: generous, since a machine whose every core
// is busy can take many times longer than an idle one (a module loaded on first use, say), and a
// wait ends as soon as its check passes.
import { vi } from "vitest";

export const patienceMs = 60_000;

/** Retries the check until it passes; with fake timers each retry also moves the clock on. */
export function eventually<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: patienceMs });
}
