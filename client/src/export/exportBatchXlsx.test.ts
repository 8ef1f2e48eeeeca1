import { describe, expect, it, vi } from "vitest";
import { makeT } from "../i18n";
import { exportBatchXlsx, type ExportDeps } from "./exportBatchXlsx";
import { eventually } from "../test/eventually";
import { exportInput } from "./fixture";
import type { SheetSpec } from "./workbook";

const bytes = new Uint8Array([0x50, 0x4b, 3, 4]);

function fakeDeps(fields: Partial<ExportDeps> = {}) {
  const written: SheetSpec[][] = [];
  const deps = {
    loadWriter: vi.fn(() =>
      Promise.resolve((sheets: readonly SheetSpec[]) => {
        written.push([...sheets]);
        return Promise.resolve(bytes);
      }),
    ),
    saveDialog: vi.fn((): Promise<string | null> => Promise.resolve("/home/u/out.xlsx")),
    writeFile: vi.fn(() => Promise.resolve()),
    alert: vi.fn(() => Promise.resolve()),
    track: vi.fn(),
    ...fields,
  };
  const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => {});
  return { deps, written, console };
}

describe("exportBatchXlsx", () => {
  it("saves the workbook where the user chooses and reports the export", async () => {
    const { deps, written } = fakeDeps();
    await exportBatchXlsx(exportInput(), deps);
    expect(deps.saveDialog).toHaveBeenCalledWith({
      defaultPath: "batch-B00007-结果.xlsx",
      filters: [{ name: "Excel Workbook", extensions: ["xlsx"] }],
    });
    expect(written[0]?.map((sheet) => sheet.name)).toEqual(["综合汇总", "维度明细", "配置快照"]);
    expect(deps.writeFile).toHaveBeenCalledWith("/home/u/out.xlsx", bytes);
    expect(deps.track).toHaveBeenCalledWith("export_xlsx", { candidate_count: 4 });
    expect(deps.alert).not.toHaveBeenCalled();
  });

  it.each([
    ["zh-TW", "batch-B00007-結果.xlsx"],
    ["en", "batch-B00007-results.xlsx"],
  ])("names the file in %s", async (locale, name) => {
    const { deps } = fakeDeps();
    await exportBatchXlsx(exportInput({ t: makeT(locale) }), deps);
    expect(deps.saveDialog).toHaveBeenCalledWith(expect.objectContaining({ defaultPath: name }));
  });

  it("writes the page's state at the click, not what it became while the dialog was open", async () => {
    let choose: (path: string) => void = () => {};
    const { deps, written } = fakeDeps({ saveDialog: vi.fn(() => new Promise<string | null>((resolve) => (choose = resolve))) });
    const input = exportInput();
    const done = exportBatchXlsx(input, deps);
    await eventually(() => expect(deps.saveDialog).toHaveBeenCalled());
    (input.groups.normal as unknown[]).length = 0;
    choose("/home/u/out.xlsx");
    await done;
    expect(written[0]?.[0]?.rows).toHaveLength(5);
  });

  it("stops silently when the user cancels", async () => {
    const { deps, console } = fakeDeps({ saveDialog: vi.fn(() => Promise.resolve(null)) });
    await exportBatchXlsx(exportInput(), deps);
    expect(deps.writeFile).not.toHaveBeenCalled();
    expect(deps.track).not.toHaveBeenCalled();
    expect(deps.alert).not.toHaveBeenCalled();
    expect(console).not.toHaveBeenCalled();
  });

  it("logs a failed save dialog and shows nothing", async () => {
    const failure = new Error("dialog gone");
    const { deps, console } = fakeDeps({ saveDialog: vi.fn(() => Promise.reject(failure)) });
    await exportBatchXlsx(exportInput(), deps);
    expect(console).toHaveBeenCalledWith("[exportXLSX] save dialog failed", failure);
    expect(deps.writeFile).not.toHaveBeenCalled();
    expect(deps.alert).not.toHaveBeenCalled();
    expect(deps.track).not.toHaveBeenCalled();
  });

  it("logs a failed write and tells the user why, without reporting an export", async () => {
    const failure = new Error("forbidden path: /etc/out.xlsx");
    const { deps, console } = fakeDeps({ writeFile: vi.fn(() => Promise.reject(failure)) });
    await exportBatchXlsx(exportInput(), deps);
    expect(console).toHaveBeenCalledWith("[exportXLSX] write failed", failure);
    expect(deps.alert).toHaveBeenCalledWith("导出失败：出了点问题：forbidden path: /etc/out.xlsx");
    expect(deps.track).not.toHaveBeenCalled();
  });

  it("tells the user when the writer cannot be loaded, and never rejects", async () => {
    const { deps, console } = fakeDeps({
      loadWriter: vi.fn(() => Promise.reject(new Error("net_error:chunk"))),
      alert: vi.fn(() => Promise.reject(new Error("no dialog"))),
    });
    await expect(exportBatchXlsx(exportInput(), deps)).resolves.toBeUndefined();
    expect(deps.saveDialog).not.toHaveBeenCalled();
    expect(deps.alert).toHaveBeenCalledWith(expect.stringMatching(/^导出失败：网络/));
    expect(console).toHaveBeenCalledTimes(2);
  });
});
