import { describe, expect, it } from "vitest";
import { checkForUpdates, getUpdaterState, subscribeUpdater, type UpdaterStatus } from ".";

describe("updater stand-in", () => {
  it("answers that no update is offered, telling every listener even when one throws", async () => {
    const seen: UpdaterStatus[] = [];
    const stopFailing = subscribeUpdater(() => {
      throw new Error("listener failure");
    });
    const stop = subscribeUpdater((state) => seen.push(state.status));
    await expect(checkForUpdates({ silent: false })).resolves.toBe("up-to-date");
    expect(seen).toEqual(["checking", "up-to-date"]);
    expect(getUpdaterState()).toEqual({ status: "up-to-date", update: null, progress: null, error: null });
    stop();
    stopFailing();
  });
});
