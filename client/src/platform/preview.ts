// The browser preview mode: outside the desktop shell (a plain browser during development) the
// commands answer from sample data, so the whole workflow can be walked through.
import type { Dimension, JsonValue, RubricSnapshot } from "../store/records";
import type { CompileRubricRequest, CompileRubricResult, PdfFile, ScoreRequest, ScoreResult } from "./commands";
import type { InvokeCommand, Platform } from "./types";

const answerDelayMs = 150;

/** Person, role and years of experience of the six sample files, with their sizes. */
const sampleFiles: readonly [person: string, role: string, years: string, sizeBytes: number][] = [
  ["张伟", "iOS开发", "5年", 82_416],
  ["李娜", "全栈工程师", "3年", 64_210],
  ["王芳", "Android", "7年", 91_880],
  ["刘洋", "前端", "2年", 48_304],
  ["陈静", "后端Go", "6年", 71_552],
  ["杨磊", "SRE", "4年", 55_120],
];

/** Files of this person get a red-line answer. */
export const redLineSamplePerson = sampleFiles[3]![0];

interface SampleDimension {
  id: string;
  name_internal: string;
  weight: number;
  description_internal: string;
}

const sampleDimensions: { hard: SampleDimension[]; soft: SampleDimension[] } = {
  hard: [
    { id: "hard.experience", name_internal: "岗位经验匹配", weight: 0.25, description_internal: "候选人过往项目与岗位 JD 的贴合度、年限与深度" },
    { id: "hard.tech_stack", name_internal: "技术栈匹配", weight: 0.2, description_internal: "使用的技术栈与 JD 要求的重合度" },
    { id: "hard.project_impact", name_internal: "项目产出", weight: 0.15, description_internal: "过往项目中可量化的产出、规模、影响面" },
  ],
  soft: [
    { id: "soft.communication", name_internal: "沟通与表达", weight: 0.2, description_internal: "简历行文清晰度、项目描述的结构化程度" },
    { id: "soft.growth", name_internal: "成长性", weight: 0.2, description_internal: "职业轨迹体现的学习能力与主动性" },
  ],
};

const sampleReasons = [
  "技术栈与 JD 高度重合，过往项目规模适配。",
  "经验匹配度较好，但某些方向的深度有限。",
  "整体背景合适，个别维度需要面试进一步确认。",
  "项目产出扎实，成长轨迹清晰。",
  "沟通表达清晰，简历结构化程度高。",
];

export function sampleScanFolder(folderPath: string): PdfFile[] {
  return sampleFiles.map(([person, role, years, size]) => {
    const name = `${person}_${role}_${years}.pdf`;
    return { name, path: `${folderPath}/${name}`, size_bytes: size };
  });
}

export function sampleCompileRubric(request: Partial<CompileRubricRequest>): CompileRubricResult {
  const redLines = (request.red_lines ?? []).filter((line) => typeof line === "string" && line !== "");
  return {
    final_rubric: {
      evaluation_id: request.evaluation_id || "E00000",
      content: {
        dimensions: sampleDimensions as unknown as JsonValue,
        red_lines: redLines,
        jd_context: (request.jd_text ?? "").slice(0, 600),
      },
    },
    classification: { role: "engineering", seniority: "senior", source: "mock" },
  };
}

export function sampleResumeText(filePath: string): string {
  const base = filePath.split("/").pop() ?? filePath;
  return [
    `【Mock 简历文本】${base}`,
    "",
    "过往经历：某大厂 4 年 → 某创业公司 2 年",
    "技术栈：示例列表",
    "项目：示例项目 A / B / C",
    "（这是浏览器预览模式生成的假文本，用于走通评分流程。）",
  ].join("\n");
}

/** The sum of the first UTF-16 code unit of every character of the name. */
export function scoreSeed(fileName: string): number {
  let seed = 0;
  for (const ch of fileName) seed += ch.charCodeAt(0);
  return seed;
}

/** A score from 60 to 95 for dimension number k (counting on through the soft ones). */
export function sampleScore(seed: number, k: number): number {
  const x = 10_000 * Math.sin(seed + 3 * k + 1);
  return 60 + Math.floor(36 * (x - Math.floor(x)));
}

function dimensionsOf(snapshot: RubricSnapshot | undefined, group: "hard" | "soft"): Partial<Dimension>[] {
  const content = snapshot?.content as { dimensions?: Record<string, unknown> } | null | undefined;
  const list = content?.dimensions?.[group];
  return Array.isArray(list) ? (list as Partial<Dimension>[]) : [];
}

export function sampleScoreResume(request: Partial<ScoreRequest>): ScoreResult {
  const fileName = request.resume_filename ?? "";
  const seed = scoreSeed(fileName);
  const hard = dimensionsOf(request.rubric_snapshot, "hard");
  const soft = dimensionsOf(request.rubric_snapshot, "soft");
  const dimensions: Dimension[] = [...hard, ...soft].map((d, k) => ({
    id: d.id ?? "",
    name_internal: d.name_internal ?? "",
    weight: d.weight ?? 0,
    score: sampleScore(seed, k),
    reason: sampleReasons[k % sampleReasons.length]!,
  }));
  const weighted = (list: Dimension[]) =>
    Math.round(list.reduce((sum, d) => sum + d.score * (typeof d.weight === "number" ? d.weight : 0), 0));
  const result: ScoreResult = {
    total_score: weighted(dimensions),
    hard_total: weighted(dimensions.slice(0, hard.length)),
    soft_total: weighted(dimensions.slice(hard.length)),
    dimensions,
    summary: "候选人整体背景与岗位较为匹配，建议进入面试环节进一步评估技术深度。",
    pros: ["技术栈契合度高", "项目产出扎实", "成长轨迹清晰"],
    cons: ["个别维度的深度需要面试确认", "缺少跨团队协作的量化描述"],
    red_line_triggered: false,
    red_line_reason: null,
    rubric_snapshot_id: request.rubric_snapshot?.snapshot_id ?? "",
    rubric_snapshot_hash: request.rubric_snapshot?.hash ?? "",
  };
  if (fileName.includes(redLineSamplePerson)) {
    return {
      ...result,
      total_score: 0,
      summary: "候选人触发红线，不进入综合评分。",
      red_line_triggered: true,
      red_line_reason: "（mock）示例红线：岗位年限不足",
    };
  }
  return result;
}

type Args = Record<string, unknown>;

function textArg(args: Args, key: string): string {
  const value = args[key];
  return typeof value === "string" ? value : "";
}

const sampleAnswers: Record<string, (args: Args) => unknown> = {
  scan_folder: (args) => sampleScanFolder(textArg(args, "folderPath")),
  compile_rubric: (args) => sampleCompileRubric((args.request ?? {})),
  extract_pdf_text: (args) => sampleResumeText(textArg(args, "filePath")),
  score_resume: (args) => sampleScoreResume((args.request ?? {})),
  check_file_exists: () => true,
  open_file: (args) => {
    console.log("[platform] open_file noop in browser:", args.filePath);
    return null;
  },
  reveal_in_folder: (args) => {
    console.log("[platform] reveal_in_folder noop in browser:", args.filePath);
    return null;
  },
};

function unsupported(name: string): Promise<never> {
  return Promise.reject(new Error(`unsupported_in_browser:${name}`));
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

const previewInvoke = ((name: string, args: Args = {}) => {
  const answer = Object.hasOwn(sampleAnswers, name) ? sampleAnswers[name] : undefined;
  if (!answer) {
    console.warn(`[platform] No browser mock for command "${name}"`);
    return unsupported(name);
  }
  return new Promise((resolve, reject) => {
    setTimeout(() => {
      try {
        resolve(answer(args));
      } catch (error) {
        reject(error instanceof Error ? error : new Error(String(error)));
      }
    }, answerDelayMs);
  });
}) as InvokeCommand;

export const previewPlatform: Platform = {
  invokeCommand: previewInvoke,
  pickFolder: () => Promise.resolve("/mock/resumes"),
  fileSrc(path) {
    const page =
      '<!doctype html><html><body style="margin:0;height:100vh;display:flex;align-items:center;' +
      'justify-content:center;font-family:sans-serif;color:#8e8e93;text-align:center">' +
      "<div><p>（浏览器预览模式）</p><p>PDF 预览仅在桌面客户端中可用</p>" +
      `<p style="font-size:12px">${escapeHtml(path)}</p></div></body></html>`;
    return `data:text/html;charset=utf-8,${encodeURIComponent(page)}`;
  },
  saveDialog: () => unsupported("dialog|save"),
  messageDialog: () => unsupported("dialog|message"),
  writeFile: () => unsupported("fs|write_file"),
  writeTextFile: () => unsupported("fs|write_text_file"),
  getAppVersion: () => unsupported("app|version"),
  getAppName: () => unsupported("app|name"),
  openUrl: () => unsupported("opener|open_url"),
  // No shell, so no event will ever come; listening is harmless.
  listenEvent: () => Promise.resolve(() => {}),
  checkForUpdate: () => unsupported("updater|check"),
  downloadUpdate: () => unsupported("updater|download"),
  installUpdate: () => unsupported("updater|install"),
  exitApp: () => unsupported("process|exit"),
  relaunchApp: () => unsupported("process|restart"),
};
