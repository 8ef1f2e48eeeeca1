// Rules of the result drawer's content that need no view: the dimension classes, the order of
// the breakdown, the file size text and the drawer width limits.
import type { Dimension } from "../../store/records";
import { missingMark, numberOf, type Stored } from "../../store/values";

export type DimensionClass = "hard" | "soft" | "custom";

/** The class a dimension's id prefix names, or null for any other id. */
export function dimensionClass(id: unknown): DimensionClass | null {
  if (typeof id !== "string") return null;
  if (id.startsWith("hard.")) return "hard";
  if (id.startsWith("soft.")) return "soft";
  if (id.startsWith("custom.")) return "custom";
  return null;
}

/**
 * The listed dimensions: hard and custom ones in stored order, then soft ones. A dimension of
 * another class is counted in the breakdown's line but not listed.
 */
export function breakdownDimensions<D extends Stored<Dimension>>(dimensions: readonly D[]): D[] {
  const classOf = (d: D) => dimensionClass(d.id);
  return [
    ...dimensions.filter((d) => classOf(d) === "hard" || classOf(d) === "custom"),
    ...dimensions.filter((d) => classOf(d) === "soft"),
  ];
}

/** A weight (fraction of 1) as a percentage with one decimal; the missing mark when it is no number. */
export function weightPercent(weight: unknown): string {
  const fraction = numberOf(weight);
  return fraction === null ? missingMark : (fraction * 100).toFixed(1);
}

export function formatPanelFileSize(bytes: number | null | undefined): string {
  if (!bytes) return "--";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export const drawerMinWidth = 400;

/** A dragged drawer width, at most two thirds of the area, at least the minimum (which wins). */
export function clampDrawerWidth(width: number, areaWidth: number): number {
  const max = Math.floor((areaWidth * 2) / 3);
  return Math.max(drawerMinWidth, Math.min(width, max));
}

/** A sub-total bar: the width percentage and whether it shows as a red-line zero. */
export function subBar(value: unknown, redLine: boolean): { percent: number; alarm: boolean } {
  const number = typeof value === "number" ? value : 0;
  return { percent: Math.max(0, Math.min(100, number)), alarm: redLine && number === 0 };
}
