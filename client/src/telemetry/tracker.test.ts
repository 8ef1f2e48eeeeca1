import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type * as TrackerModule from "./tracker";
import { installFakeFetch, type FakeFetch } from "../test/fakeFetch";
import { installFakeWindow, type FakeWindow } from "../test/fakeWindow";
import type { UsageEvent } from "./tracker";

type Tracker = typeof TrackerModule;

const userAgent = "Mozilla/5.0 ".repeat(15);
let fake: FakeWindow;
let fakeFetch: FakeFetch;
let fetchMock: FakeFetch["fetch"];
let pending: FakeFetch["pending"];

const posted = () => fakeFetch.bodies() as UsageEvent[][];
const names = (batch: UsageEvent[] | undefined) => (batch ?? []).map((e) => e.event);
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `e${from + i}`);

async function loadTracker(): Promise<Tracker> {
  vi.resetModules();
  return import("./tracker");
}

beforeEach(() => {
  vi.useFakeTimers();
  fake = installFakeWindow();
  vi.stubGlobal("navigator", { userAgent });
  fakeFetch = installFakeFetch();
  fetchMock = fakeFetch.fetch;
  pending = fakeFetch.pending;
});
afterEach(() => {
  vi.useRealTimers();
});

async function settle() {
  await vi.advanceTimersByTimeAsync(0);
}

async function answerAll() {
  while (pending.length) {
    pending.shift()!.resolve();
    await settle();
  }
}

describe("tracker", () => {
  it("queues the first launch once per installation, then a launch per page load", async () => {
    let tracker = await loadTracker();
    tracker.initTracker();
    tracker.initTracker();
    await settle();
    void tracker.flushEvents();
    await settle();
    await answerAll();
    tracker = await loadTracker();
    tracker.initTracker();
    await settle();
    void tracker.flushEvents();
    await settle();
    await answerAll();
    expect(posted().map(names)).toEqual([["app_first_launch", "app_launch"], ["app_launch"]]);
    expect(posted()[0]![1]!.props).toEqual({ first_launch: true });
    expect(posted()[1]![0]!.props).toEqual({ first_launch: false });
    expect(fake.storage.getItem("brivel_first_launch_done")).toBe("1");
    expect(posted()[0]![0]!.session_id).not.toBe(posted()[1]![0]!.session_id);
  });

  it("flushes at ten events and posts at most the oldest fifty, to the events endpoint", async () => {
    const { track } = await loadTracker();
    for (let i = 0; i < 9; i++) track(`e${i}`);
    await settle();
    expect(fetchMock).not.toHaveBeenCalled();
    track("e9");
    await settle();
    expect(names(posted()[0])).toEqual(range(0, 10));
    await answerAll();

    for (let i = 0; i < 60; i++) track(`e${i}`);
    await settle();
    expect(names(posted()[1])).toEqual(range(0, 50));
    const [url, init] = fetchMock.mock.calls[1]! as [string, RequestInit];
    expect(url).toBe("http://127.0.0.1:8787/api/events");
    expect(init).toMatchObject({ method: "POST", headers: { "Content-Type": "application/json" } });
  });

  it("fills version and user agent at sending time, and keeps the session id of tracking", async () => {
    const { track, flushEvents } = await loadTracker();
    track("early", { a: 1 });
    void flushEvents();
    await settle();
    expect(posted()[0]![0]).toEqual({
      event: "early",
      props: { a: 1 },
      session_id: null,
      app_version: "unknown",
      os_info: userAgent.slice(0, 100),
      _ts: expect.any(Number) as number,
    });
    expect(Object.keys(posted()[0]![0]!)).toEqual(["event", "props", "session_id", "app_version", "os_info", "_ts"]);
  });

  it("drops new events once 200 wait, and posts one batch at a time", async () => {
    const { track, flushEvents } = await loadTracker();
    for (let i = 0; i < 250; i++) track(`e${i}`);
    await settle();
    await flushEvents();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await answerAll();
    for (let i = 0; i < 4; i++) {
      void flushEvents();
      await settle();
      await answerAll();
    }
    expect(posted().flatMap(names)).toEqual(range(0, 200));
  });

  it("sends the rest on the 30-second timer, 50 at a time", async () => {
    const { track, initTracker } = await loadTracker();
    initTracker();
    await settle();
    for (let i = 0; i < 118; i++) track(`e${i}`);
    await settle();
    await answerAll();
    await vi.advanceTimersByTimeAsync(29_999);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await answerAll();
    await vi.advanceTimersByTimeAsync(30_000);
    await answerAll();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(posted().map((batch) => batch.length)).toEqual([50, 50, 20]);
  });

  it("puts a batch that got no answer back in front, as far as the cap allows", async () => {
    const { track, flushEvents } = await loadTracker();
    for (let i = 0; i < 60; i++) track(`e${i}`);
    await settle();
    for (let i = 60; i < 230; i++) track(`e${i}`);
    pending.shift()!.reject();
    await settle();
    void flushEvents();
    await settle();
    expect(names(posted()[1])).toEqual([...range(0, 20), ...range(50, 80)]);
  });

  it("counts an error status as delivered", async () => {
    fetchMock.mockResolvedValue({ status: 500 });
    const { track, flushEvents } = await loadTracker();
    for (let i = 0; i < 10; i++) track(`e${i}`);
    await settle();
    await flushEvents();
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  describe("opted out", () => {
    const optOut = () => fake.storage.setItem("brivel_prefs", JSON.stringify({ fontSize: 0, analyticsOptOut: true }));
    const optIn = () => fake.storage.setItem("brivel_prefs", JSON.stringify({ fontSize: 0 }));

    it("queues nothing: after opting in again, a flush has nothing to post", async () => {
      const { track, flushEvents, flushThreshold } = await loadTracker();
      optOut();
      // Fewer than start a flush, so that no flush while opted out empties the queue for us.
      for (let i = 0; i < flushThreshold - 1; i++) track(`e${i}`);
      await settle();
      optIn();
      // Not awaited: a POST, if one were made, would wait for an answer that the test never gives.
      void flushEvents();
      await settle();
      expect(fetchMock).not.toHaveBeenCalled();
    });

    it("empties what waits at the next flush, without a request", async () => {
      const { track, flushEvents } = await loadTracker();
      track("before");
      optOut();
      void flushEvents();
      await settle();
      expect(fetchMock).not.toHaveBeenCalled();
      optIn();
      void flushEvents();
      await settle();
      expect(fetchMock).not.toHaveBeenCalled();
    });
  });

  it("queues a session end on every unload, even while a POST is in flight", async () => {
    const { track, initTracker, flushEvents } = await loadTracker();
    initTracker();
    await settle();
    for (let i = 0; i < 10; i++) track(`e${i}`);
    await settle();
    vi.setSystemTime(Date.now() + 4_400);
    fake.window.dispatchEvent(new Event("beforeunload"));
    fake.window.dispatchEvent(new Event("beforeunload"));
    await settle();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await answerAll();
    void flushEvents();
    await settle();
    const ends = posted()[1]!.filter((e) => e.event === "session_end");
    expect(ends).toHaveLength(2);
    expect(ends[0]!.props).toEqual({ duration_s: 4 });
  });

  it("stops the timer and flushes once", async () => {
    const { track, initTracker, stopTracker } = await loadTracker();
    initTracker();
    await settle();
    track("x");
    void stopTracker();
    await settle();
    await answerAll();
    await vi.advanceTimersByTimeAsync(90_000);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });
});
