// A fetch whose answers the test gives, one POST at a time, so ordering can be checked.
import { vi } from "vitest";

export interface FakeFetch {
  fetch: ReturnType<typeof vi.fn>;
  /** Answers of the requests not yet answered, oldest first. */
  pending: { resolve: () => void; reject: () => void }[];
  /** The parsed JSON bodies of every request so far. */
  bodies: () => unknown[];
}

export function installFakeFetch(): FakeFetch {
  const pending: FakeFetch["pending"] = [];
  const fetch = vi.fn(
    () =>
      new Promise((resolve, reject) => {
        pending.push({ resolve: () => resolve({ status: 200 }), reject: () => reject(new TypeError("offline")) });
      }),
  );
  vi.stubGlobal("fetch", fetch);
  return {
    fetch,
    pending,
    bodies: () => fetch.mock.calls.map((call: unknown[]) => JSON.parse((call[1] as RequestInit).body as string) as unknown),
  };
}
