// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { domRootPerTest } from "../test/domRoot";
import { LocaleProvider } from "../i18n";
import { onboardingSeenKey, WelcomeOverlay } from "./WelcomeOverlay";

const track = vi.hoisted(() => vi.fn());
vi.mock("../telemetry", () => ({ track }));

const dom = domRootPerTest();

beforeEach(() => {
  window.localStorage.clear();
  track.mockReset();
});

function start() {
  dom.render(
    <LocaleProvider>
      <WelcomeOverlay />
    </LocaleProvider>,
  );
  return dom.container.querySelector<HTMLButtonElement>(".onb-cta");
}

describe("WelcomeOverlay", () => {
  it("shows on a first start; its button stores the flag, sends one event and hides it", () => {
    const button = start();
    expect(dom.container.querySelector(".onb-title")?.textContent).toBe("欢迎使用澜溪选人");
    act(() => button!.click());
    expect(dom.container.querySelector(".onb-overlay")).toBeNull();
    expect(window.localStorage.getItem(onboardingSeenKey)).toBe("1");
    expect(track.mock.calls).toEqual([["onboarding_completed"]]);
  });

  it("stays hidden once the flag is stored", () => {
    window.localStorage.setItem(onboardingSeenKey, "1");
    expect(start()).toBeNull();
  });

  it("goes away even when storage and the usage event fail", () => {
    const button = start();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    track.mockImplementation(() => {
      throw new Error("tracker down");
    });
    act(() => button!.click());
    expect(dom.container.querySelector(".onb-overlay")).toBeNull();
  });
});
