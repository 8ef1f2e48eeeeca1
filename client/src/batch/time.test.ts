import { describe, expect, it } from "vitest";
import { formatDate, formatTime } from "./time";

describe("formatDate and formatTime", () => {
  it.each([
    [new Date(2026, 0, 5, 7, 3), "2026-01-05", "07:03"],
    [new Date(2026, 11, 31, 23, 59, 59), "2026-12-31", "23:59"],
    [new Date(999, 8, 9, 0, 0), "0999-09-09", "00:00"],
  ])("writes %s as local %s %s", (time, date, clock) => {
    expect([formatDate(time), formatTime(time.getTime())]).toEqual([date, clock]);
  });
});
