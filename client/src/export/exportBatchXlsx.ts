// The batch page's spreadsheet export: builds the workbook from the page's state at the click,
// asks where to save it and writes it there.
import { describeError } from "../errors/describeError";
import { messageDialog, saveDialog, writeFile, type SaveDialogOptions } from "../platform";
import { track } from "../telemetry";
import { loadXlsxWriter, type WorkbookWriter } from "./xlsxWriter";
import { batchWorkbook, candidateCount, type BatchExport } from "./workbook";

export interface ExportDeps {
  loadWriter: () => Promise<WorkbookWriter>;
  /** The chosen path, or null when the user cancels. */
  saveDialog: (options: SaveDialogOptions) => Promise<string | null>;
  writeFile: (path: string, bytes: Uint8Array) => Promise<void>;
  alert: (message: string) => Promise<void>;
  track: (event: string, props?: Record<string, unknown>) => void;
}

export const shellExportDeps: ExportDeps = {
  loadWriter: loadXlsxWriter,
  saveDialog,
  writeFile,
  alert: (message) => messageDialog(message),
  track,
};

const logPrefix = "[exportXLSX]";

/**
 * Exports a finished batch as a three-sheet workbook. Never rejects: a cancelled dialog ends it
 * silently, a failed dialog goes to the console, and a failed write is also shown to the user.
 */
export async function exportBatchXlsx(input: BatchExport, deps: ExportDeps = shellExportDeps): Promise<void> {
  const { t } = input;
  // Built before anything is awaited, so the file holds exactly what the page showed at the click.
  const sheets = batchWorkbook(input);
  const exported = candidateCount(input.groups);

  const showFailure = async (error: unknown) => {
    try {
      await deps.alert(t("batch.export_fail") + describeError(error, t));
    } catch (alertError) {
      console.error(`${logPrefix} alert failed`, alertError);
    }
  };

  let writer: WorkbookWriter;
  try {
    writer = await deps.loadWriter();
  } catch (error) {
    console.error(`${logPrefix} loading the workbook writer failed`, error);
    await showFailure(error);
    return;
  }

  let path: string | null;
  try {
    path = await deps.saveDialog({
      defaultPath: t("batch.export_filename", { batchId: input.batchId }),
      filters: [{ name: "Excel Workbook", extensions: ["xlsx"] }],
    });
  } catch (error) {
    console.error(`${logPrefix} save dialog failed`, error);
    return;
  }
  if (!path) return;

  try {
    await deps.writeFile(path, await writer(sheets));
  } catch (error) {
    console.error(`${logPrefix} write failed`, error);
    await showFailure(error);
    return;
  }
  deps.track("export_xlsx", { candidate_count: exported });
}
