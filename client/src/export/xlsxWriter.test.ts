// Builds a real workbook with the XLSX writer and reads the file back.
import { describe, expect, it } from "vitest";
import { unzip } from "../test/unzip";
import { exportInput } from "./fixture";
import { batchWorkbook } from "./workbook";
import { loadXlsxWriter } from "./xlsxWriter";

describe("loadXlsxWriter", () => {
  it("writes the three sheets as a valid XLSX package", async () => {
    const write = await loadXlsxWriter();
    const files = unzip(await write(batchWorkbook(exportInput())));
    const part = (name: string) => files.get(name)?.toString("utf8") ?? "";

    const sheetParts = ["xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"];
    for (const name of sheetParts) {
      expect(part("[Content_Types].xml")).toContain(`PartName="/${name}"`);
      expect(files.has(name)).toBe(true);
    }
    expect([...part("xl/workbook.xml").matchAll(/<sheet [^>]*name="([^"]+)"/g)].map((m) => m[1])).toEqual([
      "综合汇总",
      "维度明细",
      "配置快照",
    ]);

    const summary = part("xl/worksheets/sheet1.xml");
    expect(summary).toMatch(/<pane [^>]*ySplit="1" xSplit="2"[^>]*state="frozen"/);
    expect(summary).toContain('<col min="7" max="7" width="52" customWidth="1"/>');
    // The rank is a number cell, the "--" of a red-line rank a text cell.
    expect(summary).toMatch(/<c r="C2"><v>1<\/v><\/c>/);
    expect(summary).toMatch(/<c r="C4" t="s"><v>\d+<\/v><\/c>/);
    expect(part("xl/worksheets/sheet3.xml")).not.toContain("<pane");
  });
});
