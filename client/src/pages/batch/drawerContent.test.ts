import { describe, expect, it } from "vitest";
import type { Dimension } from "../../store/records";
import { breakdownDimensions, clampDrawerWidth, dimensionClass, formatPanelFileSize, subBar, weightPercent } from "./drawerContent";

function dim(id: string): Dimension {
  return { id, name_internal: id, weight: 0.1, score: 1, reason: "" };
}

describe("dimensions", () => {
  it.each([
    ["hard.exp", "hard"],
    ["soft.comm", "soft"],
    ["custom.x", "custom"],
    ["hardness", null],
    ["other.x", null],
    [undefined, null],
  ])("%s is of class %s", (id, cls) => {
    expect(dimensionClass(id)).toBe(cls);
  });

  it("lists hard and custom ones first, then soft ones, each in stored order, and leaves out the rest", () => {
    const list = [dim("soft.a"), dim("custom.b"), dim("misc"), dim("hard.c"), dim("soft.d")];
    expect(breakdownDimensions(list).map((d) => d.id)).toEqual(["custom.b", "hard.c", "soft.a", "soft.d"]);
  });

  it("shows weights as percentages with one decimal, and one that is no number as missing", () => {
    expect([weightPercent(0.25), weightPercent(0.125), weightPercent(undefined), weightPercent("0.5")]).toEqual(["25.0", "12.5", "--", "--"]);
  });
});

describe("panel", () => {
  it.each([
    [undefined, "--"],
    [0, "--"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [82_416, "80.5 KB"],
    [1024 * 1024, "1.0 MB"],
  ])("file size %s reads %s", (bytes, text) => {
    expect(formatPanelFileSize(bytes)).toBe(text);
  });

  it.each([
    // [dragged width, area width, expected]
    [500, 1200, 500],
    [900, 1200, 800],
    [300, 1200, 400],
    // Two thirds of a narrow area are below the minimum, which wins.
    [700, 590, 400],
  ])("drag to %i in an area of %i gives %i", (width, area, expected) => {
    expect(clampDrawerWidth(width, area)).toBe(expected);
  });

  it("draws a zero sub-total of a red-line candidate as an alarm", () => {
    expect(subBar(0, true)).toEqual({ percent: 0, alarm: true });
    expect(subBar(70, true)).toEqual({ percent: 70, alarm: false });
    expect(subBar(undefined, false)).toEqual({ percent: 0, alarm: false });
  });
});
