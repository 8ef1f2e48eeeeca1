// The XLSX writer, loaded on the first export so that it stays out of the start-up bundle.
import type { Sheet } from "write-excel-file/universal";
import type { SheetSpec } from "./workbook";

/** Serialises sheets, in order, into the bytes of one XLSX workbook. */
export type WorkbookWriter = (sheets: readonly SheetSpec[]) => Promise<Uint8Array>;

function writerSheet({ name, rows, widths, frozen }: SheetSpec): Sheet<Blob> {
  return {
    sheet: name,
    data: rows,
    columns: widths.map((width) => ({ width })),
    ...(frozen.rows > 0 && { stickyRowsCount: frozen.rows }),
    ...(frozen.columns > 0 && { stickyColumnsCount: frozen.columns }),
  };
}

export async function loadXlsxWriter(): Promise<WorkbookWriter> {
  const { default: writeXlsxFile } = await import("write-excel-file/universal");
  return async (sheets) => {
    const blob = await writeXlsxFile(sheets.map(writerSheet)).toBlob();
    return new Uint8Array(await blob.arrayBuffer());
  };
}
