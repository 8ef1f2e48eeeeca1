import { beforeEach, describe, expect, it } from "vitest";
import { installFakeWindow, type FakeWindow } from "../../test/fakeWindow";
import { loadProfile, storeUpdateEvent } from "../../store/store";
import { profileFields, saveTextSize, saveTrimmedProfile, sizeLabel, textSizeLevel } from "./settingsRecords";

let fake: FakeWindow;

beforeEach(() => {
  fake = installFakeWindow();
});

describe("text size", () => {
  it("labels each level and reads any other stored value as the default", () => {
    expect([0, 1, 2].map(sizeLabel)).toEqual(["14 pt", "15 pt", "16 pt"]);
    expect([undefined, 5, -1, 1.5, "2"].map((v) => textSizeLevel(v).level)).toEqual([0, 0, 0, 0, 0]);
    expect(textSizeLevel(2)).toEqual({ level: 2, points: 16, fill: 100 });
  });

  it("keeps a language stored since the section opened", () => {
    fake.storage.setItem("brivel_prefs", JSON.stringify({ fontSize: 0 }));
    // The language select writes while the size section holds its own copy.
    fake.storage.setItem("brivel_prefs", JSON.stringify({ fontSize: 0, locale: "en", analyticsOptOut: true }));
    const written = saveTextSize(2);
    expect(written).toEqual({ fontSize: 2, locale: "en", analyticsOptOut: true });
    expect(JSON.parse(fake.storage.getItem("brivel_prefs")!)).toEqual(written);
    expect(fake.events).toEqual([storeUpdateEvent]);
  });

  it("writes a whole record over an unreadable one", () => {
    fake.storage.setItem("brivel_prefs", "not json");
    expect(saveTextSize(1)).toEqual({ fontSize: 1 });
  });
});

describe("profile", () => {
  it("fills absent or non-text fields with the empty text", () => {
    expect(profileFields({ name: "Ann", email: 7 as unknown as string })).toEqual({ name: "Ann", company: "", email: "" });
  });

  it("stores the three fields trimmed, empty ones as empty texts", () => {
    saveTrimmedProfile({ name: "  王小明 ", company: "   ", email: " a@b.cn\n" });
    expect(loadProfile()).toEqual({ name: "王小明", company: "", email: "a@b.cn" });
    expect(fake.events).toEqual([storeUpdateEvent]);
  });
});
