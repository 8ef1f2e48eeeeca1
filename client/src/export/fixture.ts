// A finished batch as the batch page hands it to the export: two normal candidates, one with a
// red line and one that failed. Only tests import this file.
import { sampleBatch, sampleCandidate as scored } from "../batch/fakes";
import { makeT } from "../i18n";
import type { Candidate, Dimension } from "../store/records";
import type { BatchExport } from "./workbook";

export const zhT = makeT("zh-CN");

function dim(id: string, name: string, weight: number, score: number, reason: string): Dimension {
  return { id, name_internal: name, weight, score, reason };
}

export const first = scored("张三", {
  total: 88,
  hardTotal: 45,
  softTotal: 43,
  summary: "背景匹配",
  pros: ["经验足", "产出好"],
  cons: ["协作少"],
  dimensions: [
    dim("hard.exp", "岗位经验", 0.25, 90, "初评"),
    dim("soft.comm", "沟通", 0.2, 80, "清晰"),
    dim("custom.lang", "语言", 0.1, 70, "英语可"),
    dim("other.x", "其它", 0.05, 60, "无"),
    dim("hard.exp", "岗位经验", 0.25, 95, "复评"),
  ],
});

// Lacks every dimension but one, and its record has no status.
export const second = scored("李四", {
  total: 75,
  hardTotal: 40,
  softTotal: 35,
  status: undefined,
  dimensions: [dim("soft.comm", "沟通", 0.2, 70, "一般")],
});

// Its hard dimension is met only in the red-line group.
export const redLine = scored("王五", {
  total: 0,
  hardTotal: 20,
  softTotal: 10,
  redLineTriggered: true,
  redLineReason: "年限不足",
  dimensions: [dim("hard.stack", "技术栈", 0.2, 50, "偏弱"), dim("soft.comm", "沟通", 0.2, 65, "尚可")],
});

export const failed = {
  name: "赵六",
  fileName: "赵六.pdf",
  filePath: "/resumes/赵六.pdf",
  status: "error",
  error: "网络连接失败",
  total: 0,
  hardTotal: 0,
  softTotal: 0,
  dimensions: [],
} as Candidate;

export function exportInput(fields: Partial<BatchExport> = {}): BatchExport {
  const batch = sampleBatch([], {
    id: "B00007",
    status: "aborted",
    endStr: "09:12",
    resumeCount: 5,
    progress: 4,
    candidates: [second, failed, redLine, first],
  });
  return {
    batchId: batch.id,
    batch,
    groups: { normal: [first, second], redline: [redLine], error: [failed] },
    evalName: "后端工程师",
    jd: "负责核心交易系统",
    prefs: [{ text: "稳定性", weight: 8 }],
    redlines: ["不接受外包", { text: "无学历造假" }, { rule: 3 }],
    statusLabel: "已终止",
    t: zhT,
    ...fields,
  };
}
