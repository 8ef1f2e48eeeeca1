import { describe, expect, it } from "vitest";
import type { UpdaterState } from "../../updater";
import { feedbackMailUrl, updaterRow } from "./about";

const update = { version: "0.2.0", date: "2026-12-01", body: "" };

function state(fields: Partial<UpdaterState>): UpdaterState {
  return { status: "idle", update: null, progress: null, error: null, ...fields };
}

describe("updaterRow", () => {
  it.each<[string, Partial<UpdaterState>, Partial<ReturnType<typeof updaterRow>>]>([
    ["idle", {}, { description: "settings.about.check_updates_desc", action: "check", icon: "refresh", busy: false }],
    [
      "checking",
      { status: "checking" },
      { description: "settings.about.updater_checking", label: "settings.about.checking", busy: true },
    ],
    [
      "up to date",
      { status: "up-to-date" },
      { description: "settings.about.updater_up_to_date", vars: { version: "0.1.2" }, icon: "check-mark" },
    ],
    ["available", { status: "available", update }, { description: "settings.about.updater_available", vars: { version: "0.2.0" } }],
    ["available without an update", { status: "available" }, { description: "settings.about.check_updates_desc" }],
    [
      "downloading with a total",
      { status: "downloading", progress: { downloaded: 33, total: 200 } },
      { description: "settings.about.updater_downloading_pct", vars: { pct: 17 }, busy: true, label: "settings.about.check_updates_btn" },
    ],
    [
      "downloading past the total",
      { status: "downloading", progress: { downloaded: 150, total: 100 } },
      { vars: { pct: 100 } },
    ],
    [
      "downloading without a total",
      { status: "downloading", progress: { downloaded: 5000, total: 0 } },
      { description: "settings.about.updater_downloading", busy: true },
    ],
    [
      "downloaded",
      { status: "downloaded", update },
      { description: "settings.about.updater_downloaded_v", action: "install", label: "updater.downloaded.action", icon: "download" },
    ],
    ["downloaded without an update", { status: "downloaded" }, { description: "settings.about.updater_downloaded", action: "install" }],
    ["error", { status: "error", error: "net down" }, { description: "settings.about.updater_error", vars: { msg: "net down" }, icon: "alert" }],
    ["error without a text", { status: "error" }, { vars: { msg: "" } }],
  ])("%s", (_, fields, expected) => {
    expect(updaterRow(state(fields), "0.1.2")).toMatchObject(expected);
  });

  it("shows a dash for the version while the shell has not told it", () => {
    expect(updaterRow(state({ status: "up-to-date" }), null).vars).toEqual({ version: "—" });
  });
});

describe("feedbackMailUrl", () => {
  it("encodes the subject as one URI component", () => {
    expect(feedbackMailUrl("Brivel 反馈 v0.1.0&x=1?", "fb@brivel.example")).toBe(
      "mailto:fb@brivel.example?subject=Brivel%20%E5%8F%8D%E9%A6%88%20v0.1.0%26x%3D1%3F",
    );
  });
});
