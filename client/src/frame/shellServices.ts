// Two small uses of the shell's services that the pages share.
import { getAppVersion as readShellVersion, openUrl as openWithShell } from "../platform";

/** Shown when the shell cannot tell its version (the browser preview among others). */
export const fallbackAppVersion = "0.1.0";

let versionCache: Promise<string> | null = null;

/** Opens the URL with the given application, or with the system's handler for its scheme. */
export async function openUrl(url: string, openWith?: string): Promise<void> {
  await openWithShell(url, openWith);
}

/** Asked once per page; later calls get the kept text. */
export function getAppVersion(): Promise<string> {
  versionCache ??= readShellVersion().then(
    (version) => version,
    () => fallbackAppVersion,
  );
  return versionCache;
}
