// The native commands as the client calls them: argument keys are camelCase, records on the
// wire are snake_case.
import type { Dimension, JsonValue, RubricSnapshot } from "../store/records";

/** One entry of a folder scan. */
export interface PdfFile {
  name: string;
  path: string;
  size_bytes: number;
}

export interface HrPreferenceWire {
  text: string;
  weight: number;
}

export interface CompileRubricRequest {
  evaluation_id: string;
  jd_text: string;
  hr_preferences: HrPreferenceWire[];
  red_lines: string[];
  category_id_override?: string;
}

export interface CompileRubricResult {
  /** Its member `content` is the rubric; `evaluation_id` names the evaluation. */
  final_rubric: JsonValue;
  classification: JsonValue;
}

export interface ScoreRequest {
  resume_text: string;
  resume_filename: string;
  rubric_snapshot: RubricSnapshot;
}

export interface ScoreResult {
  total_score: number;
  hard_total: number;
  soft_total: number;
  dimensions: Dimension[];
  summary: string;
  pros: string[];
  cons: string[];
  red_line_triggered: boolean;
  red_line_reason: string | null;
  rubric_snapshot_id: string;
  rubric_snapshot_hash: string;
}

/** Each command's arguments and the result the client relies on. */
export interface CommandMap {
  scan_folder: { args: { folderPath: string }; result: PdfFile[] };
  extract_pdf_text: { args: { filePath: string }; result: string };
  score_resume: { args: { request: ScoreRequest }; result: ScoreResult };
  compile_rubric: { args: { request: CompileRubricRequest }; result: CompileRubricResult };
  check_file_exists: { args: { filePath: string }; result: boolean };
  open_file: { args: { filePath: string }; result: null };
  reveal_in_folder: { args: { filePath: string }; result: null };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]["args"];
export type CommandResult<K extends CommandName> = CommandMap[K]["result"];
