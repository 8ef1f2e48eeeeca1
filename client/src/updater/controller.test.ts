import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  autoCheckIntervalMs,
  createUpdater,
  menuCheckEvent,
  type DownloadEvent,
  type UpdateHandle,
  type UpdaterPlatform,
  type UpdaterStatus,
} from "./controller";
import { eventually } from "../test/eventually";

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(failure: unknown): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A scripted shell: each check answers the next queued answer; downloads run the given script. */
function fakeShell() {
  const checks: Array<() => Promise<UpdateHandle | null>> = [];
  let downloadScript: (onEvent: (event: DownloadEvent) => void) => Promise<void> = (onEvent) => {
    onEvent({ event: "Started", contentLength: 100 });
    onEvent({ event: "Progress", chunkLength: 60 });
    onEvent({ event: "Progress", chunkLength: 40 });
    onEvent({ event: "Finished" });
    return Promise.resolve();
  };
  const calls: string[] = [];
  const menuHandlers: Array<(payload: unknown) => void> = [];
  const handle = (version: string, available = true): UpdateHandle => ({
    available,
    version,
    date: "2026-12-01T00:00:00Z",
    body: "notes",
    download: (onEvent) => {
      calls.push(`download ${version}`);
      return downloadScript(onEvent);
    },
    install: () => {
      calls.push(`install ${version}`);
      return Promise.resolve();
    },
  });
  const platform: UpdaterPlatform & { updaterMissing: boolean; flag: string | null } = {
    updaterMissing: false,
    flag: null,
    loadUpdater() {
      if (platform.updaterMissing) return Promise.reject(new Error("not loadable"));
      return Promise.resolve({
        check: () => {
          calls.push("check");
          const next = checks.shift();
          return next ? next() : Promise.resolve(null);
        },
      });
    },
    loadProcess: () => Promise.resolve({ relaunch: () => Promise.resolve(void calls.push("relaunch")) }),
    loadEvents: () =>
      Promise.resolve({
        listen: (event, handler) => {
          if (event === menuCheckEvent) menuHandlers.push(handler);
          return Promise.resolve(() => void calls.push("unlisten"));
        },
      }),
    track: (event, props) => void calls.push(`track ${event} ${String(props.version)}`),
    previewFlag: () => platform.flag,
    messageDialog: (message) => Promise.resolve(void calls.push(`dialog ${message}`)),
    now: () => new Date("2026-12-15T10:00:00Z"),
  };
  return {
    platform,
    calls,
    menuHandlers,
    handle,
    offer: (answer: () => Promise<UpdateHandle | null>) => checks.push(answer),
    setDownload: (script: typeof downloadScript) => (downloadScript = script),
  };
}

function recordStatuses(updater: ReturnType<typeof createUpdater>): UpdaterStatus[] {
  const seen: UpdaterStatus[] = [];
  updater.subscribeUpdater((state) => seen.push(state.status));
  return seen;
}

describe("checkForUpdates", () => {
  it("downloads an offered update at once, reporting progress, then tracks it", async () => {
    const shell = fakeShell();
    const updater = createUpdater(shell.platform);
    const progress: unknown[] = [];
    updater.subscribeUpdater((state) => progress.push(state.progress && { ...state.progress }));
    const seen = recordStatuses(updater);
    shell.offer(() => Promise.resolve(shell.handle("0.2.0")));
    await expect(updater.checkForUpdates()).resolves.toBe("available");
    await eventually(() => expect(updater.getUpdaterState().status).toBe("downloaded"));
    expect(seen).toEqual(["checking", "available", "downloading", "downloading", "downloading", "downloading", "downloaded"]);
    expect(progress.slice(2)).toEqual([
      { downloaded: 0, total: 0 },
      { downloaded: 0, total: 100 },
      { downloaded: 60, total: 100 },
      { downloaded: 100, total: 100 },
      { downloaded: 100, total: 100 },
    ]);
    expect(updater.getUpdaterState()).toEqual({
      status: "downloaded",
      update: { version: "0.2.0", date: "2026-12-01T00:00:00Z", body: "notes" },
      progress: { downloaded: 100, total: 100 },
      error: null,
    });
    expect(shell.calls).toEqual(["check", "download 0.2.0", "track update_downloaded 0.2.0"]);
  });

  it("keeps total 0 while a package without an announced length grows", async () => {
    const shell = fakeShell();
    shell.setDownload((onEvent) => {
      onEvent({ event: "Started" });
      onEvent({ event: "Progress", chunkLength: 7 });
      onEvent({ event: "Progress" });
      onEvent({ event: "Finished" });
      return Promise.resolve();
    });
    const updater = createUpdater(shell.platform);
    shell.offer(() => Promise.resolve(shell.handle("0.2.0")));
    await updater.checkForUpdates();
    await eventually(() => expect(updater.getUpdaterState().status).toBe("downloaded"));
    expect(updater.getUpdaterState().progress).toEqual({ downloaded: 7, total: 0 });
  });

  it.each<[string, () => Promise<UpdateHandle | null>, string, string | null]>([
    ["nothing", () => Promise.resolve(null), "up-to-date", null],
    ["an update that is not available", () => Promise.resolve(fakeShell().handle("0.1.2", false)), "up-to-date", null],
    ["a failure with a message", () => Promise.reject(new Error("net_error: refused")), "error", "net_error: refused"],
    ["a failure without a message", () => Promise.reject(new Error("")), "error", "Error"],
  ])("answers %s", async (_name, answer, outcome, error) => {
    const shell = fakeShell();
    const updater = createUpdater(shell.platform);
    shell.offer(answer);
    await expect(updater.checkForUpdates()).resolves.toBe(outcome);
    expect(updater.getUpdaterState()).toMatchObject({ status: outcome, update: null, error });
  });

  it("ends a failed download in the error state with the failure's text", async () => {
    const shell = fakeShell();
    shell.setDownload(() => Promise.reject(new Error("signature_error: package does not verify")));
    const updater = createUpdater(shell.platform);
    shell.offer(() => Promise.resolve(shell.handle("0.2.0")));
    await updater.checkForUpdates();
    await eventually(() => expect(updater.getUpdaterState().status).toBe("error"));
    expect(updater.getUpdaterState().error).toBe("signature_error: package does not verify");
    expect(shell.calls).not.toContain("track update_downloaded 0.2.0");
  });

  it("joins a check under way: one request, one outcome for both callers", async () => {
    const shell = fakeShell();
    const updater = createUpdater(shell.platform);
    const answer = deferred<UpdateHandle | null>();
    shell.offer(() => answer.promise);
    const silent = updater.checkForUpdates({ silent: true });
    const visible = updater.checkForUpdates({ silent: false });
    answer.resolve(null);
    await expect(Promise.all([silent, visible])).resolves.toEqual(["up-to-date", "up-to-date"]);
    expect(shell.calls).toEqual(["check"]);
    // The next check is a new one.
    await updater.checkForUpdates();
    expect(shell.calls).toEqual(["check", "check"]);
  });

  it("without the updater service: a silent check leaves the state, a visible one shows the error", async () => {
    const shell = fakeShell();
    shell.platform.updaterMissing = true;
    const updater = createUpdater(shell.platform);
    const silent = updater.checkForUpdates({ silent: true });
    const joined = updater.checkForUpdates({ silent: false });
    await expect(Promise.all([silent, joined])).resolves.toEqual(["error", "error"]);
    expect(updater.getUpdaterState().status).toBe("idle");
    await expect(updater.checkForUpdates()).resolves.toBe("error");
    expect(updater.getUpdaterState()).toMatchObject({ status: "error", error: "updater plugin unavailable" });
  });

  it("tells every listener of each change even when one throws, and stops after unsubscribing", async () => {
    const shell = fakeShell();
    const updater = createUpdater(shell.platform);
    const stopFailing = updater.subscribeUpdater(() => {
      throw new Error("listener failure");
    });
    const seen: UpdaterStatus[] = [];
    const stop = updater.subscribeUpdater((state) => seen.push(state.status));
    await updater.checkForUpdates();
    stop();
    stopFailing();
    await updater.checkForUpdates();
    expect(seen).toEqual(["checking", "up-to-date"]);
  });
});

describe("installAndRelaunch", () => {
  it("tracks, installs and restarts a downloaded update", async () => {
    const shell = fakeShell();
    const updater = createUpdater(shell.platform);
    shell.offer(() => Promise.resolve(shell.handle("0.2.0")));
    await updater.checkForUpdates();
    await eventually(() => expect(updater.getUpdaterState().status).toBe("downloaded"));
    await updater.installAndRelaunch();
    expect(shell.calls.slice(3)).toEqual(["track update_installed 0.2.0", "install 0.2.0", "relaunch"]);
  });

  it("refuses without a pending update", async () => {
    const shell = fakeShell();
    const updater = createUpdater(shell.platform);
    await updater.installAndRelaunch();
    expect(updater.getUpdaterState()).toMatchObject({ status: "error", error: "no downloaded update to install" });
    expect(shell.calls).toEqual([]);
  });

  it("shows an install failure and keeps running when the process service is missing", async () => {
    const shell = fakeShell();
    const updater = createUpdater(shell.platform);
    const failing = { ...shell.handle("0.2.0"), install: () => Promise.reject(new Error("install_error: disk full")) };
    shell.offer(() => Promise.resolve(failing));
    await updater.checkForUpdates();
    await eventually(() => expect(updater.getUpdaterState().status).toBe("downloaded"));
    await updater.installAndRelaunch();
    expect(updater.getUpdaterState()).toMatchObject({ status: "error", error: "install_error: disk full" });

    const other = fakeShell();
    other.platform.loadProcess = () => Promise.reject(new Error("not loadable"));
    const second = createUpdater(other.platform);
    other.offer(() => Promise.resolve(other.handle("0.2.0")));
    await second.checkForUpdates();
    await eventually(() => expect(second.getUpdaterState().status).toBe("downloaded"));
    await second.installAndRelaunch();
    expect(second.getUpdaterState().status).toBe("downloaded");
    expect(other.calls).toContain("install 0.2.0");
  });

  it("keeps going when the usage tracker fails", async () => {
    const shell = fakeShell();
    shell.platform.track = () => {
      throw new Error("tracker down");
    };
    const updater = createUpdater(shell.platform);
    shell.offer(() => Promise.resolve(shell.handle("0.2.0")));
    await updater.checkForUpdates();
    await eventually(() => expect(updater.getUpdaterState().status).toBe("downloaded"));
    await updater.installAndRelaunch();
    expect(shell.calls).toEqual(["check", "download 0.2.0", "install 0.2.0", "relaunch"]);
  });
});

describe("automatic and menu checks", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("checks at once and every five minutes, skipping while downloading or downloaded", async () => {
    const shell = fakeShell();
    const updater = createUpdater(shell.platform);
    updater.startAutoCheck();
    updater.startAutoCheck();
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.calls).toEqual(["check"]);
    expect(updater.getUpdaterState().status).toBe("up-to-date");

    shell.offer(() => Promise.reject(new Error("net_error: refused")));
    await vi.advanceTimersByTimeAsync(autoCheckIntervalMs);
    expect(updater.getUpdaterState().status).toBe("error");

    shell.offer(() => Promise.resolve(shell.handle("0.2.0")));
    await vi.advanceTimersByTimeAsync(autoCheckIntervalMs);
    expect(updater.getUpdaterState().status).toBe("downloaded");

    await vi.advanceTimersByTimeAsync(autoCheckIntervalMs * 3);
    expect(shell.calls.filter((call) => call === "check")).toHaveLength(3);
  });

  it("checks again on every menu event, replacing a downloaded update", async () => {
    const shell = fakeShell();
    const updater = createUpdater(shell.platform);
    const stop = await updater.listenMenuCheck();
    shell.offer(() => Promise.resolve(shell.handle("0.2.0")));
    shell.menuHandlers.forEach((handler) => handler(null));
    await vi.advanceTimersByTimeAsync(0);
    expect(updater.getUpdaterState().status).toBe("downloaded");

    shell.offer(() => Promise.resolve(shell.handle("0.2.1")));
    shell.menuHandlers.forEach((handler) => handler(null));
    await vi.advanceTimersByTimeAsync(0);
    await updater.installAndRelaunch();
    expect(shell.calls).toContain("install 0.2.1");
    expect(shell.calls).not.toContain("install 0.2.0");
    stop();
    expect(shell.calls).toContain("unlisten");
  });

  it("answers a no-op when the event service cannot be loaded", async () => {
    const shell = fakeShell();
    shell.platform.loadEvents = () => Promise.reject(new Error("not loadable"));
    const stop = await createUpdater(shell.platform).listenMenuCheck();
    expect(() => stop()).not.toThrow();
  });

  it("in the preview mode offers a sample downloaded update and only shows a notice on install", async () => {
    const shell = fakeShell();
    shell.platform.flag = "1";
    const updater = createUpdater(shell.platform);
    updater.startAutoCheck();
    await vi.advanceTimersByTimeAsync(autoCheckIntervalMs * 2);
    expect(updater.getUpdaterState()).toMatchObject({
      status: "downloaded",
      update: { version: "0.2.0", date: "2026-12-15T10:00:00.000Z" },
      progress: null,
    });
    await updater.installAndRelaunch();
    expect(shell.calls).toHaveLength(1);
    expect(shell.calls[0]).toMatch(/^dialog /);
  });

  it("treats an unreadable preview flag as off", async () => {
    const shell = fakeShell();
    shell.platform.previewFlag = () => {
      throw new Error("storage blocked");
    };
    await expect(createUpdater(shell.platform).checkForUpdates()).resolves.toBe("up-to-date");
  });
});
