// The three sheets of a batch's spreadsheet, as plain rows. Every text comes from the
// catalogue of the current language, so a workbook is written in the interface's language.
import type { TFunction, TranslationKey } from "../i18n";
import type { Batch, Candidate, CandidateDone, CandidateFailed, Dimension } from "../store/records";
import { nonEmptyText, recordsOf, redLineText, textOf, textsOf, type Stored } from "../store/values";

/** A number becomes a numeric cell, a text a text cell, null an empty cell. */
export type CellValue = number | string | null;
export type Row = CellValue[];

export interface SheetSpec {
  name: string;
  rows: Row[];
  /** Column widths in characters, from the first column on. */
  widths: number[];
  /** How many top rows and leading columns stay in view while scrolling. */
  frozen: { rows: number; columns: number };
}

/** The result list of a finished batch, each group in display order. */
export interface CandidateGroups {
  normal: readonly Candidate[];
  redline: readonly Candidate[];
  error: readonly Candidate[];
}

/** What the batch page hands over at the click. */
export interface BatchExport {
  batchId: string;
  /** The page's copy of the record. */
  batch: Batch;
  groups: CandidateGroups;
  evalName: string;
  /** The job description, preferences and red lines as the page shows them. */
  jd: string;
  prefs: readonly unknown[];
  redlines: readonly unknown[];
  /** The page's label of the batch status. */
  statusLabel: string;
  t: TFunction;
}

// Stored records are read back from local storage: an older or hand-edited one may lack any
// field or hold a value of another type, so every field is looked at before it is used.
type StoredCandidate = Stored<CandidateDone> & Stored<CandidateFailed>;
type StoredDimension = Stored<Dimension>;

type Group = keyof CandidateGroups;

const headerFrozen = { rows: 1, columns: 2 };
const summaryWidths = [12, 24, 5, 6, 7, 7, 52, 28, 28, 7, 24, 12];
const dimensionScoreWidth = 8;
const dimensionReasonWidth = 48;
const dimensionsWidths = [12, 24, 6, 10, 10, 22, 28, 8, 6, 60];
const snapshotWidths = [18, 80];
const listSeparator = "；";

/** A value as a cell. A number that is not finite would make the file unreadable, so it is left out. */
export function cell(value: unknown): CellValue {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  return typeof value === "string" ? value : null;
}

function dimensionsOf(candidate: StoredCandidate): StoredDimension[] {
  return recordsOf(candidate.dimensions);
}

function joined(list: unknown): string {
  return textsOf(list).join(listSeparator);
}

function statusText(status: unknown): string {
  return nonEmptyText(status) ?? "done";
}

/** A weight (fraction of 1) as a percentage with one decimal, or null when it is no number. */
function percent(weight: unknown): string | null {
  return typeof weight === "number" && Number.isFinite(weight) ? (weight * 100).toFixed(1) : null;
}

interface Placed {
  candidate: StoredCandidate;
  group: Group;
  /** 1-based, within its group. */
  position: number;
}

function inDisplayOrder(groups: CandidateGroups): Placed[] {
  return (["normal", "redline", "error"] as const).flatMap((group) =>
    groups[group].map((candidate, index): Placed => ({ candidate, group, position: index + 1 })),
  );
}

export interface DimensionColumn {
  id: string;
  label: string;
}

const isHardOrCustom = (id: string) => id.startsWith("hard.") || id.startsWith("custom.");
const isSoft = (id: string) => id.startsWith("soft.");

/**
 * The summary's dimension columns: every hard or custom id in the order first met, then every
 * soft one, so that a hard dimension met late still stands before the soft ones. The label is
 * taken from the first dimension met with that id.
 */
export function dimensionColumns(groups: CandidateGroups, t: TFunction): DimensionColumn[] {
  const firstMet = new Map<string, StoredDimension>();
  const walk = (wanted: (id: string) => boolean) => {
    for (const { candidate } of inDisplayOrder(groups)) {
      for (const dimension of dimensionsOf(candidate)) {
        const id = dimension.id;
        if (typeof id === "string" && wanted(id) && !firstMet.has(id)) firstMet.set(id, dimension);
      }
    }
  };
  walk(isHardOrCustom);
  walk(isSoft);
  return [...firstMet].map(([id, dimension]) => {
    const name = nonEmptyText(dimension.name_internal) ?? id;
    const pct = percent(dimension.weight);
    return { id, label: pct === null ? name : name + t("batch.export.weight_label", { pct }) };
  });
}

function summaryRow(
  candidate: StoredCandidate,
  group: Group,
  position: number,
  columns: readonly DimensionColumn[],
  t: TFunction,
): Row {
  const failed = group === "error";
  const redLine = group === "redline";
  // A candidate that lists an id twice counts with its last entry.
  const byId = new Map(dimensionsOf(candidate).map((dimension) => [dimension.id, dimension]));
  let total: CellValue = "--";
  if (group === "normal") total = cell(candidate.total);
  else if (redLine && typeof candidate.total === "number" && candidate.total !== 0) total = cell(candidate.total);
  return [
    cell(candidate.name),
    textOf(candidate.fileName),
    group === "normal" ? position : "--",
    total,
    failed ? "--" : cell(candidate.hardTotal),
    failed ? "--" : cell(candidate.softTotal),
    failed ? "" : textOf(candidate.summary),
    failed ? "" : joined(candidate.pros),
    failed ? "" : joined(candidate.cons),
    failed ? "" : t(redLine ? "batch.export.yes" : "batch.export.no"),
    redLine ? textOf(candidate.redLineReason) : "",
    failed ? t("batch.export.fail_status", { error: nonEmptyText(candidate.error) ?? "?" }) : statusText(candidate.status),
    ...columns.flatMap((column): Row => {
      const dimension = failed ? undefined : byId.get(column.id);
      return dimension ? [cell(dimension.score) ?? "", textOf(dimension.reason)] : ["", ""];
    }),
  ];
}

export function summarySheet(groups: CandidateGroups, t: TFunction): SheetSpec {
  const columns = dimensionColumns(groups, t);
  const headerKeys: TranslationKey[] = [
    "batch.export.name",
    "batch.export.file",
    "batch.export.rank",
    "batch.export.total",
    "batch.export.hard",
    "batch.export.soft",
    "batch.export.summary",
    "batch.export.pros",
    "batch.export.cons",
    "batch.export.redline_flag",
    "batch.export.redline_reason",
    "batch.export.status",
  ];
  const header: Row = [
    ...headerKeys.map((key) => t(key)),
    ...columns.flatMap(({ label }) => [t("batch.export.dim_score", { label }), t("batch.export.dim_reason", { label })]),
  ];
  return {
    name: t("batch.export_sheet_summary"),
    rows: [
      header,
      ...inDisplayOrder(groups).map(({ candidate, group, position }) => summaryRow(candidate, group, position, columns, t)),
    ],
    widths: [...summaryWidths, ...columns.flatMap(() => [dimensionScoreWidth, dimensionReasonWidth])],
    frozen: headerFrozen,
  };
}

function classKey(id: unknown): TranslationKey {
  if (typeof id === "string") {
    if (id.startsWith("hard.")) return "batch.export.class_hard";
    if (id.startsWith("soft.")) return "batch.export.class_soft";
    if (id.startsWith("custom.")) return "batch.export.class_custom";
  }
  return "batch.export.class_other";
}

/** One row per stored dimension of every candidate, whatever its prefix. */
export function dimensionsSheet(groups: CandidateGroups, t: TFunction): SheetSpec {
  const header = [
    "batch.export.name",
    "batch.export.file",
    "batch.export.total",
    "batch.export.status",
    "batch.export.dim_class",
    "batch.export.dim_id",
    "batch.export.dim_name",
    "batch.export.weight",
    "batch.export.score",
    "batch.export.reason",
  ] as const satisfies TranslationKey[];
  const rows = inDisplayOrder(groups).flatMap(({ candidate }) =>
    dimensionsOf(candidate).map((dimension): Row => {
      const pct = percent(dimension.weight);
      return [
        cell(candidate.name),
        textOf(candidate.fileName),
        cell(candidate.total) ?? "--",
        statusText(candidate.status),
        t(classKey(dimension.id)),
        cell(dimension.id),
        textOf(dimension.name_internal),
        pct === null ? "" : `${pct}%`,
        cell(dimension.score) ?? "",
        textOf(dimension.reason),
      ];
    }),
  );
  return {
    name: t("batch.export_sheet_dims"),
    rows: [header.map((key) => t(key)), ...rows],
    widths: dimensionsWidths,
    frozen: headerFrozen,
  };
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

export function snapshotSheet(input: BatchExport): SheetSpec {
  const { batch, t } = input;
  const prefs = recordsOf(input.prefs);
  const notSet: Row[] = [[t("batch.export.snap_not_set")]];
  const prefRows = prefs.map((pref): Row => [
    t("batch.export.snap_prefs_weight", { weight: cell(pref.weight) ?? "" }),
    textOf(pref.text),
  ]);
  const redLineRows = input.redlines.map((line): Row => [redLineText(line)]);
  return {
    name: t("batch.export_sheet_snapshot"),
    rows: [
      [t("batch.export.snap_batch_id"), input.batchId],
      [t("batch.export.snap_eval_name"), input.evalName],
      [t("batch.export.snap_start"), `${textOf(batch.dateStr)} ${textOf(batch.timeStr)}`],
      // The record keeps no end date: a batch that ends after midnight shows its start date.
      [t("batch.export.snap_end"), `${textOf(batch.dateStr)} ${textOf(batch.endStr)}`],
      [t("batch.export.snap_resume_count"), count(batch.resumeCount)],
      [t("batch.export.snap_completed"), count(batch.progress)],
      [t("batch.export.snap_status"), input.statusLabel],
      [t("batch.export.snap_rubric_hash"), textOf(batch.rubricSnapshotHash)],
      [],
      [t("batch.export.snap_jd_title")],
      [input.jd],
      [],
      [t("batch.export.snap_prefs_title")],
      ...(prefRows.length > 0 ? prefRows : notSet),
      [],
      [t("batch.export.snap_redlines_title")],
      ...(redLineRows.length > 0 ? redLineRows : notSet),
    ],
    widths: snapshotWidths,
    frozen: { rows: 0, columns: 0 },
  };
}

/** The whole workbook, its sheets in order: summary, dimensions, snapshot. */
export function batchWorkbook(input: BatchExport): SheetSpec[] {
  return [summarySheet(input.groups, input.t), dimensionsSheet(input.groups, input.t), snapshotSheet(input)];
}

export function candidateCount(groups: CandidateGroups): number {
  return groups.normal.length + groups.redline.length + groups.error.length;
}
