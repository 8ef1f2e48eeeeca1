// The records the client keeps in local storage, as this build writes them. Field order follows
// the order in which each record is first written, since that is the order its stored JSON shows;
// readers go by name. A record read back may be one of an earlier build or hold a service answer
// as it was received, so screens read its values through the helpers of values.ts.

/** UTC instant as YYYY-MM-DDTHH:MM:SS.mmmZ (what `Date.prototype.toISOString` gives). */
export type IsoInstant = string;

/** Any JSON value, kept and passed on unchanged. */
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/** One expectation of the recruiter; `weight` is an integer from 1 to 10 (5 for a new row). */
export interface HrPreference {
  text: string;
  weight: number;
}

/** One PDF of the linked folder, built from a folder-scan entry. */
export interface ResumeFile {
  name: string;
  path: string;
  /** Bytes. */
  size: number;
  /** The size divided by 8, rounded half up, at most 10,000. */
  charEstimate: number;
}

export type EvalStatus = "active" | "archived";

export interface Eval {
  id: string;
  chipLabel: string;
  chipBg: string;
  chipColor: string;
  name: string;
  note: string;
  jdPreview: string;
  jd: string;
  status: EvalStatus;
  prefs: HrPreference[];
  redlines: string[];
  createdAt: IsoInstant;
  deleted: boolean;
  deletedAt: IsoInstant | null;
  detailPage: string;
  rubricDirty?: boolean;
  folderPath?: string;
  resumeCount?: number;
  files?: ResumeFile[];
  finalRubric?: JsonValue;
  rubricClassification?: JsonValue;
  rubricCompiledAt?: IsoInstant;
}

/** One rubric dimension of a score; the prefix of `id` ("hard.", "soft.", "custom.") is its class. */
export interface Dimension {
  id: string;
  name_internal: string;
  /** Fraction of 1. */
  weight: number;
  score: number;
  reason: string;
}

/** The frozen rubric of a batch. */
export interface RubricSnapshot {
  snapshot_id: string;
  evaluation_id: string;
  batch_id: string;
  frozen_at: IsoInstant;
  hash: string;
  content: JsonValue;
}

export interface CandidateDone {
  name: string;
  fileName: string;
  filePath: string;
  fileSize: number;
  charCount: number;
  status: "done";
  total: number;
  hardTotal: number;
  softTotal: number;
  dimensions: Dimension[];
  summary: string;
  pros: string[];
  cons: string[];
  redLineTriggered: boolean;
  redLineReason: string | null;
}

export interface CandidateFailed {
  name: string;
  fileName: string;
  filePath: string;
  status: "error";
  /** The localised failure text, in the language of the moment it failed. */
  error: string;
  total: 0;
  hardTotal: 0;
  softTotal: 0;
  dimensions: [];
}

/** One resume's result inside a batch, keyed by `fileName`. */
export type Candidate = CandidateDone | CandidateFailed;

export type BatchStatus = "running" | "paused" | "done" | "aborted";
export type BatchPhase = "preparing" | "scoring";

export interface Batch {
  id: string;
  evalId: string;
  evalName: string;
  status: BatchStatus;
  /** Local date YYYY-MM-DD of the latest run's start. */
  dateStr: string;
  /** Local time HH:MM of the latest run's start. */
  timeStr: string;
  /** Local time HH:MM at which the latest run ended; empty while it runs. */
  endStr: string;
  resumeCount: number;
  candidates: Candidate[];
  /**
   * While a rerun runs: the results of the run before it, each kept until the rerun stores its
   * own for that file. What is left goes back into `candidates` when the rerun ends, however it
   * ends, so that a rerun never leaves a file with less than it had.
   */
  earlierCandidates?: Candidate[];
  progress: number;
  total: number;
  phase: BatchPhase;
  runsCount: number;
  jdSnapshot: string;
  prefsSnapshot: HrPreference[];
  redlinesSnapshot: string[];
  folderSnapshot: string;
  fileNames: string[];
  files: ResumeFile[];
  rubricSnapshot: RubricSnapshot | null;
  rubricSnapshotHash: string | null;
  abortRequested?: boolean;
  abortReason?: string | null;
  deleted?: boolean;
  deletedAt?: IsoInstant;
}

export interface FavoriteScores {
  hardTotal: number;
  softTotal: number;
  total: number;
  dimensions: Dimension[];
}

/** A saved copy of a candidate's result; at most one per `candidateName` and `batchId`. */
export interface Favorite {
  id: string;
  candidateName: string;
  fileName: string;
  filePath: string;
  evalId: string;
  evalName: string;
  batchId: string;
  scores: FavoriteScores;
  summary: string;
  pros: string[];
  cons: string[];
  redLineTriggered: boolean;
  redLineReason: string | null;
  savedAt: IsoInstant;
}

/** The launch dialog's remembered choices of one evaluation. */
export interface LaunchDraft {
  checkedByName: Record<string, boolean>;
  search: string;
}

export type LocaleCode = "zh-CN" | "zh-TW" | "en";

export interface Prefs {
  /** Text size: 0, 1 or 2. */
  fontSize: number;
  /** Absent until the user picks a language. */
  locale?: LocaleCode;
  /** True stops usage events. */
  analyticsOptOut?: boolean;
}

export interface Profile {
  name?: string;
  company?: string;
  email?: string;
}

export interface ChipColor {
  primary: string;
  bg: string;
  color: string;
}
