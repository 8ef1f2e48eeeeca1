// The page-wide rules of the root view: the leave guard, the reload key and the text size.
import type { Batch } from "../store/records";

/** Zoom factors of the text sizes 0, 1 and 2. */
export const textSizeScales: readonly number[] = [1, 1.075, 1.15];

/** A stored batch that is running (deleted ones count; paused ones do not) keeps the page. */
export function refusesUnload(batches: readonly Batch[]): boolean {
  return batches.some((batch) => batch.status === "running");
}

/** Command or Control with the lower-case r; an upper-case R is another key. */
export function isReloadKey(event: Pick<KeyboardEvent, "metaKey" | "ctrlKey" | "key">): boolean {
  return (event.metaKey || event.ctrlKey) && event.key === "r";
}

export function textSizeScale(size: unknown): number {
  return typeof size === "number" && Number.isInteger(size) ? (textSizeScales[size] ?? 1) : 1;
}

function mainArea(): HTMLElement | null {
  return document.querySelector<HTMLElement>(".main");
}

/** Zooms the main area (never the sidebar); without a main area nothing happens. */
export function applyTextSize(size: unknown): void {
  const main = mainArea();
  if (main) main.style.zoom = String(textSizeScale(size));
}

/**
 * The zoom the main area has now. It is the saved size's only until the stored preferences go
 * (clearing all data keeps the zoom until the next start), so views inside the main area that
 * show a size of their own ask the element.
 */
export function appliedTextScale(): number {
  return Number(mainArea()?.style.zoom) || 1;
}
