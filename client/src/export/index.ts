export { exportBatchXlsx, shellExportDeps, type ExportDeps } from "./exportBatchXlsx";
export type { BatchExport, CandidateGroups, CellValue, Row, SheetSpec } from "./workbook";
