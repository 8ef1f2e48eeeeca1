import { describe, expect, it } from "vitest";
import { makeT } from "../i18n";
import { exportInput, zhT } from "./fixture";
import { batchWorkbook, dimensionColumns } from "./workbook";

const empty = { normal: [], redline: [], error: [] };

describe("summary sheet", () => {
  it("has one row per candidate, normal then red-line then failed, with a column pair per dimension", () => {
    const [summary] = batchWorkbook(exportInput());
    const label = (name: string, pct: string) => `${name}（权重${pct}%）`;
    const pair = (name: string, pct: string) => [`${label(name, pct)} · 得分`, `${label(name, pct)} · 理由`];
    expect(summary?.name).toBe("综合汇总");
    expect(summary?.rows).toEqual([
      ["姓名", "文件名", "排名", "总分", "硬实力", "软实力", "综合评价", "优势", "不足", "踩红线", "红线原因", "状态",
        ...pair("岗位经验", "25.0"), ...pair("语言", "10.0"), ...pair("技术栈", "20.0"), ...pair("沟通", "20.0")],
      // The repeated hard.exp counts with its last entry; other.x gets no column.
      ["张三", "张三.pdf", 1, 88, 45, 43, "背景匹配", "经验足；产出好", "协作少", "否", "", "done",
        95, "复评", 70, "英语可", "", "", 80, "清晰"],
      ["李四", "李四.pdf", 2, 75, 40, 35, "", "", "", "否", "", "done", "", "", "", "", "", "", 70, "一般"],
      ["王五", "王五.pdf", "--", "--", 20, 10, "", "", "", "是", "年限不足", "done", "", "", "", "", 50, "偏弱", 65, "尚可"],
      ["赵六", "赵六.pdf", "--", "--", "--", "--", "", "", "", "", "", "失败: 网络连接失败", "", "", "", "", "", "", "", ""],
    ]);
    expect(summary?.widths).toEqual([12, 24, 5, 6, 7, 7, 52, 28, 28, 7, 24, 12, 8, 48, 8, 48, 8, 48, 8, 48]);
    expect(summary?.frozen).toEqual({ rows: 1, columns: 2 });
  });

  it("keeps a red-line total that is not zero, and marks a failure without its text", () => {
    const input = exportInput();
    const redLine = { ...input.groups.redline[0], total: 12 };
    const failed = { ...input.groups.error[0], error: "" };
    const [summary] = batchWorkbook({ ...input, groups: { normal: [], redline: [redLine], error: [failed] } } as typeof input);
    expect(summary?.rows.map((row) => [row[3], row[11]])).toEqual([["总分", "状态"], [12, "done"], ["--", "失败: ?"]]);
  });

  it("labels a dimension by its id when it has no name, and without a weight when it has none", () => {
    const candidate = {
      ...exportInput().groups.normal[0],
      dimensions: [{ id: "soft.a", name_internal: "", weight: 0.3 }, { id: "hard.b", name_internal: "B" }, { name_internal: "无 id" }],
    };
    const groups = { ...empty, normal: [candidate] } as never;
    expect(dimensionColumns(groups, zhT)).toEqual([{ id: "hard.b", label: "B" }, { id: "soft.a", label: "soft.a（权重30.0%）" }]);
    expect(dimensionColumns(groups, makeT("en"))[1]?.label).toBe("soft.a (Weight 30.0%)");
  });

  it("leaves out a number that would not survive the file", () => {
    const candidate = { ...exportInput().groups.normal[0], total: Number.NaN, hardTotal: Infinity };
    const [summary] = batchWorkbook(exportInput({ groups: { ...empty, normal: [candidate] } as never }));
    expect(summary?.rows[1]?.slice(3, 5)).toEqual([null, null]);
  });
});

describe("dimensions sheet", () => {
  it("lists every stored dimension of every candidate in display order, whatever its prefix", () => {
    const [, dimensions] = batchWorkbook(exportInput());
    expect(dimensions?.name).toBe("维度明细");
    expect(dimensions?.rows).toEqual([
      ["姓名", "文件名", "总分", "状态", "维度分类", "维度ID", "维度名称", "权重", "得分", "理由"],
      ["张三", "张三.pdf", 88, "done", "硬实力", "hard.exp", "岗位经验", "25.0%", 90, "初评"],
      ["张三", "张三.pdf", 88, "done", "软实力", "soft.comm", "沟通", "20.0%", 80, "清晰"],
      ["张三", "张三.pdf", 88, "done", "自定义", "custom.lang", "语言", "10.0%", 70, "英语可"],
      ["张三", "张三.pdf", 88, "done", "其他", "other.x", "其它", "5.0%", 60, "无"],
      ["张三", "张三.pdf", 88, "done", "硬实力", "hard.exp", "岗位经验", "25.0%", 95, "复评"],
      ["李四", "李四.pdf", 75, "done", "软实力", "soft.comm", "沟通", "20.0%", 70, "一般"],
      // A red-line total of 0 stays 0 here.
      ["王五", "王五.pdf", 0, "done", "硬实力", "hard.stack", "技术栈", "20.0%", 50, "偏弱"],
      ["王五", "王五.pdf", 0, "done", "软实力", "soft.comm", "沟通", "20.0%", 65, "尚可"],
    ]);
    expect(dimensions?.widths).toEqual([12, 24, 6, 10, 10, 22, 28, 8, 6, 60]);
    expect(dimensions?.frozen).toEqual({ rows: 1, columns: 2 });
  });

  it("shows a missing total as -- and a missing weight or score as empty", () => {
    const candidate = { name: "甲", dimensions: [{ id: "x", reason: "r" }] };
    const [, dimensions] = batchWorkbook(exportInput({ groups: { ...empty, normal: [candidate] } as never }));
    expect(dimensions?.rows[1]).toEqual(["甲", "", "--", "done", "其他", "x", "", "", "", "r"]);
  });
});

describe("snapshot sheet", () => {
  it("holds the batch, the job description, the preferences and the red lines", () => {
    const [, , snapshot] = batchWorkbook(exportInput());
    expect(snapshot?.name).toBe("配置快照");
    expect(snapshot?.rows).toEqual([
      ["批次ID", "B00007"],
      ["评测名称", "后端工程师"],
      ["开始时间", "2026-12-15 09:00"],
      ["结束时间", "2026-12-15 09:12"],
      ["简历数量", 5],
      ["已完成", 4],
      ["状态", "已终止"],
      ["Rubric 哈希", "sha256:5f1c"],
      [],
      ["—— 岗位描述（JD 快照） ——"],
      ["负责核心交易系统"],
      [],
      ["—— HR 偏好快照 ——"],
      ["权重 8", "稳定性"],
      [],
      ["—— 红线规则 ——"],
      ["不接受外包"],
      ["无学历造假"],
      ['{"rule":3}'],
    ]);
    expect(snapshot?.widths).toEqual([18, 80]);
    expect(snapshot?.frozen).toEqual({ rows: 0, columns: 0 });
  });

  it("marks missing preferences and red lines as not set, and missing counts as 0", () => {
    const input = exportInput({ groups: empty, prefs: [], redlines: [] });
    const batch = { ...input.batch, resumeCount: undefined, progress: undefined, rubricSnapshotHash: null, endStr: "" };
    const [summary, dimensions, snapshot] = batchWorkbook({ ...input, batch } as never);
    expect(summary?.rows).toHaveLength(1);
    expect(summary?.rows[0]).toHaveLength(12);
    expect(dimensions?.rows).toHaveLength(1);
    expect(snapshot?.rows.slice(3, 8)).toEqual([["结束时间", "2026-12-15 "], ["简历数量", 0], ["已完成", 0], ["状态", "已终止"], ["Rubric 哈希", ""]]);
    expect(snapshot?.rows.slice(12)).toEqual([["—— HR 偏好快照 ——"], ["（未设置）"], [], ["—— 红线规则 ——"], ["（未设置）"]]);
  });
});
