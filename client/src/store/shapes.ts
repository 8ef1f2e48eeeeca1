// The field types of every stored record, and how a stored value of the wrong type reads.
//
// Local storage holds whatever was last written there, by an older build, a peer or a hand
// edit, and a screen that meets a name that is an object or a list that is a number fails to
// render. Each record is therefore read through its shape below: a declared field of the wrong
// JSON type reads as its default, a missing field that every record has reads as its default
// too, and everything else (fields of the right type, fields no shape declares) stays as it is.
// Records are fixed in place, so a list read once stays the list of the same objects; nothing
// is written back until the next ordinary save.
import type {
  Batch,
  CandidateDone,
  CandidateFailed,
  Dimension,
  Eval,
  Favorite,
  FavoriteScores,
  HrPreference,
  LaunchDraft,
  Prefs,
  Profile,
  ResumeFile,
  RubricSnapshot,
} from "./records";

/** How one stored value is read. */
export interface Rule<T> {
  /** The value itself when it has the right type (nested records fixed in place), else undefined. */
  read(value: unknown): T | undefined;
  /** A fresh value standing in for a wrong one; undefined leaves the field out. */
  fallback(): T | undefined;
  /** A field that records may leave out: it is only fixed when it is there. */
  optional?: boolean;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function typed<T>(fits: (value: unknown) => value is T, fallback: () => T | undefined): Rule<T> {
  return { read: (value) => (fits(value) ? value : undefined), fallback };
}

const isString = (value: unknown): value is string => typeof value === "string";
const isNumber = (value: unknown): value is number => typeof value === "number";
const isBoolean = (value: unknown): value is boolean => typeof value === "boolean";

const text = (fallback = ""): Rule<string> => typed(isString, () => fallback);
const textOrNull: Rule<string | null> = typed((v): v is string | null => v === null || isString(v), () => null);
const number = (fallback = 0): Rule<number> => typed(isNumber, () => fallback);
const boolean = (fallback = false): Rule<boolean> => typed(isBoolean, () => fallback);
/** Any JSON value, kept as it is. */
const json: Rule<unknown> = { read: (value) => value, fallback: () => undefined };

function optional<T>(rule: Rule<T>): Rule<T> {
  return { ...rule, optional: true };
}

/** A list keeps the entries of its type, each read through the entry's rule; others are dropped. */
export function listOf<T>(entry: Rule<T>): Rule<T[]> {
  return {
    read(value) {
      if (!Array.isArray(value)) return undefined;
      const kept = value.map((item) => entry.read(item));
      // The same list object when nothing was dropped, so untouched data stays untouched.
      return kept.every((item, i) => item === value[i]) ? (value as T[]) : kept.filter((item) => item !== undefined);
    },
    fallback: () => [],
  };
}

/** An object used as a map (file name to boolean): entries of another type are dropped. */
function mapOf<T>(entry: Rule<T>): Rule<Record<string, T>> {
  return {
    read(value) {
      if (!isPlainObject(value)) return undefined;
      for (const [key, item] of Object.entries(value)) {
        if (entry.read(item) === undefined) delete value[key];
      }
      return value as Record<string, T>;
    },
    fallback: () => ({}),
  };
}

type Fields<T> = { [K in keyof T]-?: Rule<unknown> };

/** A record of the given fields, fixed in place; its fallback holds the defaults of the fields every record has. */
function shape<T>(fields: Fields<T>): Rule<T> {
  const rules = Object.entries<Rule<unknown>>(fields);
  return {
    read(value) {
      if (!isPlainObject(value)) return undefined;
      for (const [name, rule] of rules) {
        const stored = value[name];
        if (stored === undefined && rule.optional) continue;
        const read = rule.read(stored);
        if (read !== undefined) {
          // A list that lost entries of the wrong type is a new list; anything else is the same value.
          if (read !== stored) value[name] = read;
          continue;
        }
        const fixed = rule.fallback();
        if (fixed === undefined) delete value[name];
        else value[name] = fixed;
      }
      return value as T;
    },
    fallback() {
      const record: Record<string, unknown> = {};
      for (const [name, rule] of rules) {
        const fixed = rule.optional ? undefined : rule.fallback();
        if (fixed !== undefined) record[name] = fixed;
      }
      return record as T;
    },
  };
}

function optionalFields<T>(fields: Fields<T>): Fields<T> {
  return Object.fromEntries(Object.entries(fields).map(([name, rule]) => [name, optional(rule as Rule<unknown>)])) as Fields<T>;
}

// The records, field by field.

const hrPreference = shape<HrPreference>({ text: text(), weight: number(5) });

const resumeFile = shape<ResumeFile>({ name: text(), path: text(), size: number(), charEstimate: number() });

// Dimensions come from the scoring service and are shown as received; one without an id or a
// name is a case the screens already handle, so only values of the wrong type are replaced.
const dimension = shape<Dimension>(
  optionalFields<Dimension>({ id: text(), name_internal: text(), weight: number(), score: number(), reason: text() }),
);

export const evalShape = shape<Eval>({
  id: text(),
  // Empty, so that the screens show their own "new" label in the current language.
  chipLabel: text(),
  // The first colour of the chip palette.
  chipBg: text("#3B82F6"),
  chipColor: text("#ffffff"),
  name: text(),
  note: text(),
  jdPreview: text(),
  jd: text(),
  status: text("active"),
  prefs: listOf(hrPreference),
  redlines: listOf(text()),
  createdAt: text(),
  deleted: boolean(),
  deletedAt: textOrNull,
  detailPage: text("evaluation-detail-v7.html"),
  rubricDirty: optional(boolean()),
  folderPath: optional(text()),
  resumeCount: optional(number()),
  files: optional(listOf(resumeFile)),
  finalRubric: json,
  rubricClassification: json,
  rubricCompiledAt: optional(text()),
});

const candidateFields = {
  name: text(),
  fileName: text(),
  filePath: text(),
  status: text(),
  total: number(),
  hardTotal: number(),
  softTotal: number(),
  dimensions: listOf(dimension),
};

const resultFields = {
  fileSize: number(),
  charCount: number(),
  summary: text(),
  pros: listOf(text()),
  cons: listOf(text()),
  redLineTriggered: boolean(),
  redLineReason: textOrNull,
};

const doneCandidate = shape<CandidateDone>({ ...candidateFields, ...resultFields });

// A failed candidate has no result fields; any that one does hold are still read by type.
const failedCandidate = shape<CandidateFailed>({ ...candidateFields, error: text(), ...optionalFields(resultFields) });

const candidate: Rule<CandidateDone | CandidateFailed> = {
  read: (value) => (isPlainObject(value) && value.status === "error" ? failedCandidate : doneCandidate).read(value),
  fallback: () => undefined,
};

const rubricSnapshot = shape<RubricSnapshot>({
  snapshot_id: text(),
  evaluation_id: text(),
  batch_id: text(),
  frozen_at: text(),
  hash: text(),
  content: json,
});

export const batchShape = shape<Batch>({
  id: text(),
  evalId: text(),
  evalName: text(),
  status: text(),
  dateStr: text(),
  timeStr: text(),
  endStr: text(),
  resumeCount: number(),
  candidates: listOf(candidate),
  progress: number(),
  total: number(),
  phase: text(),
  runsCount: number(1),
  jdSnapshot: text(),
  prefsSnapshot: listOf(hrPreference),
  redlinesSnapshot: listOf(text()),
  folderSnapshot: text(),
  fileNames: listOf(text()),
  files: listOf(resumeFile),
  rubricSnapshot: { read: (v) => (v === null ? null : rubricSnapshot.read(v)), fallback: () => null },
  rubricSnapshotHash: textOrNull,
  abortRequested: optional(boolean()),
  abortReason: optional(textOrNull),
  deleted: optional(boolean()),
  deletedAt: optional(text()),
});

const favoriteScores = shape<FavoriteScores>({
  hardTotal: number(),
  softTotal: number(),
  total: number(),
  dimensions: listOf(dimension),
});

export const favoriteShape = shape<Favorite>({
  id: text(),
  candidateName: text(),
  fileName: text(),
  filePath: text(),
  evalId: text(),
  evalName: text(),
  batchId: text(),
  scores: favoriteScores,
  summary: text(),
  pros: listOf(text()),
  cons: listOf(text()),
  redLineTriggered: boolean(),
  redLineReason: textOrNull,
  savedAt: text(),
});

export const launchDraftShape = shape<LaunchDraft>({ checkedByName: mapOf(boolean()), search: text() });

export const prefsShape = shape<Prefs>({
  fontSize: number(),
  // Absent means the default language, so a locale of the wrong type is left out.
  locale: optional(typed(isString, () => undefined)),
  analyticsOptOut: optional(boolean()),
});

export const profileShape = shape<Profile>(optionalFields<Profile>({ name: text(), company: text(), email: text() }));
