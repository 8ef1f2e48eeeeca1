// What both reporters learn about where they run: read once per page load and kept.
import { getAppVersion } from "../platform";

export function userAgentText(): string | null {
  const agent = (globalThis as { navigator?: { userAgent?: unknown } }).navigator?.userAgent;
  return typeof agent === "string" ? agent : null;
}

/** The application version from the shell, or "unknown" when it cannot be read. */
export async function readAppVersion(): Promise<string> {
  try {
    return await getAppVersion();
  } catch {
    return "unknown";
  }
}

/** Posts a JSON body; the answer is never read. */
export async function postJson(url: string, body: unknown): Promise<void> {
  await fetch(url, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
}

/** Text form of any value, also of one whose conversion throws. */
export function safeText(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}
