// The sidebar's evaluation chips: which show, and what each one says.
import type { TFunction } from "../i18n";
import type { Eval } from "../store/records";
import { readJson, writeText } from "../store/store";
import { nonEmptyText, textOf } from "../store/values";

/** Ids of the evaluations whose chips the user closed, in the order they were closed. */
export const sidebarClosedKey = "brivel_sidebar_closed";

/** Anything stored that is not a list reads as no closed chips; the next close writes a fresh list. */
export function loadClosedChips(): Set<string> {
  const value = readJson(sidebarClosedKey);
  if (!Array.isArray(value)) return new Set();
  return new Set(value.filter((id): id is string => typeof id === "string"));
}

/**
 * Written without a store event: the caller fires it once the whole close is done. A full storage
 * throws a StorageFullError and keeps the set stored before.
 */
export function saveClosedChips(closed: Set<string>): void {
  writeText(sidebarClosedKey, JSON.stringify([...closed]));
}

export function closeChip(evalId: string): Set<string> {
  const closed = loadClosedChips();
  closed.add(evalId);
  saveClosedChips(closed);
  return closed;
}

/** The evaluations that keep a chip, in their stored order. */
export function visibleChips(evals: unknown, closed: Set<string> = loadClosedChips()): Eval[] {
  if (!Array.isArray(evals)) return [];
  return (evals as Eval[]).filter((ev) => !closed.has(ev.id));
}

export function isChipDimmed(ev: Eval): boolean {
  return ev.deleted === true || ev.status === "archived";
}

export function chipFace(ev: Eval, t: TFunction): string {
  return nonEmptyText(ev.chipLabel) ?? t("shell.new");
}

/** What a chip is called: the evaluation's name, else its chip label, else its id. */
export function chipTitle(ev: Eval): string {
  return nonEmptyText(ev.name) ?? nonEmptyText(ev.chipLabel) ?? textOf(ev.id);
}

export function chipTooltip(ev: Eval, t: TFunction): string {
  const title = chipTitle(ev);
  if (!isChipDimmed(ev)) return title;
  return `${title}  · ${t(ev.deleted === true ? "shell.deleted" : "shell.archived")}`;
}
