// Test stand-ins for the batch modules: a command caller whose calls the test answers, and
// sample records. The tests and the runner benchmark import it; it needs no test framework.
import type { ScoreResult } from "../platform";
import type { Batch, Candidate, Eval, ResumeFile, RubricSnapshot } from "../store/records";
import type { CommandCaller } from "./runner";

export interface PendingCall {
  name: string;
  args: Record<string, unknown>;
  answer(value: unknown): void;
  /** Rejects the call with the error text, as the bridge rejects a failed command. */
  fail(errorText: string): void;
}

type Answer = (args: Record<string, unknown>) => unknown;

/**
 * A command caller that records every call. A command with an automatic answer is answered at
 * once (a thrown error rejects the call); the others wait until the test answers them.
 */
export class FakeShell {
  readonly calls: PendingCall[] = [];
  readonly open = new Set<PendingCall>();
  maxOpen = 0;

  constructor(private readonly auto: Partial<Record<string, Answer>> = {}) {}

  readonly invoke: CommandCaller = (name, args) =>
    new Promise((resolve, reject) => {
      const call: PendingCall = {
        name,
        args,
        answer: (value) => {
          this.open.delete(call);
          resolve(value);
        },
        fail: (errorText) => {
          this.open.delete(call);
          reject(new Error(errorText));
        },
      };
      this.calls.push(call);
      const auto = this.auto[name];
      if (auto) {
        try {
          resolve(auto(args));
        } catch (error) {
          reject(error instanceof Error ? error : new Error(String(error)));
        }
        return;
      }
      this.open.add(call);
      this.maxOpen = Math.max(this.maxOpen, this.open.size);
    });

  /** The calls of that command still waiting for an answer, oldest first. */
  waiting(name: string): PendingCall[] {
    return [...this.open].filter((call) => call.name === name);
  }

  named(name: string): PendingCall[] {
    return this.calls.filter((call) => call.name === name);
  }
}

export function resumeFiles(count: number): ResumeFile[] {
  return Array.from({ length: count }, (_, i) => {
    const name = `候选人${String(i + 1).padStart(2, "0")}_后端.PDF`;
    return { name, path: `/resumes/${name}`, size: 40_000 + i, charEstimate: 5_000 };
  });
}

const dimensionNames = ["岗位经验匹配", "技术栈匹配", "项目产出", "沟通与表达", "成长性"];

/** A frozen rubric of five dimensions, three hard and two soft. */
export const sampleSnapshot: RubricSnapshot = {
  snapshot_id: "B00001-rubric-v1",
  evaluation_id: "E00001",
  batch_id: "B00001",
  frozen_at: "2026-12-15T01:00:00.000Z",
  hash: "sha256:5f1c",
  content: {
    dimensions: {
      hard: dimensionNames.slice(0, 3).map((name, k) => ({ id: `hard.d${k}`, name_internal: name, weight: 0.2 })),
      soft: dimensionNames.slice(3).map((name, k) => ({ id: `soft.d${k}`, name_internal: name, weight: 0.2 })),
    },
  },
};

const reasons = [
  "主导过日均千万级订单的交易链路改造，年限与岗位要求吻合，核心系统经验扎实。",
  "熟练使用 Go 与 Kafka，数据库调优经验丰富，但云原生部署方面的实践较少。",
  "将支付接口的平均延迟从 120ms 降到 35ms，并沉淀了可复用的压测方案。",
  "项目描述条理清楚，能说明自己在团队中的角色与取舍，表达简洁。",
  "三年内从开发成长为小组负责人，持续学习分布式系统，主动性强。",
];

/** A score answer as the service gives it: five dimensions with Chinese reasons. */
export function scoreAnswer(total = 82): ScoreResult {
  return {
    total_score: total,
    hard_total: Math.round(total * 0.6),
    soft_total: Math.round(total * 0.4),
    dimensions: reasons.map((reason, k) => ({
      id: k < 3 ? `hard.d${k}` : `soft.d${k - 3}`,
      name_internal: dimensionNames[k]!,
      weight: 0.2,
      score: total,
      reason,
    })),
    summary: "交易系统经验与岗位高度契合，技术深度足够，建议安排技术面试重点考察系统设计。",
    pros: ["高并发交易系统经验", "性能优化成果可量化", "具备带团队经历"],
    cons: ["云原生实践偏少", "缺少海外业务经验"],
    red_line_triggered: false,
    red_line_reason: null,
    rubric_snapshot_id: sampleSnapshot.snapshot_id,
    rubric_snapshot_hash: sampleSnapshot.hash,
  };
}

/** A scored candidate of the file "{name}.pdf" in "/resumes", without a red line; scores 0 unless given. */
export function sampleCandidate(name: string, fields: Partial<Candidate> & Record<string, unknown> = {}): Candidate {
  return {
    name,
    fileName: `${name}.pdf`,
    filePath: `/resumes/${name}.pdf`,
    fileSize: 1000,
    charCount: 500,
    status: "done",
    total: 0,
    hardTotal: 0,
    softTotal: 0,
    dimensions: [],
    summary: "",
    pros: [],
    cons: [],
    redLineTriggered: false,
    redLineReason: null,
    ...fields,
  } as Candidate;
}

/** A running batch of the files, frozen against the sample snapshot, as a launch stores it. */
export function sampleBatch(files: ResumeFile[], fields: Partial<Batch> = {}): Batch {
  return {
    id: "B00001",
    evalId: "E00001",
    evalName: "后端工程师",
    status: "running",
    dateStr: "2026-12-15",
    timeStr: "09:00",
    endStr: "",
    resumeCount: files.length,
    candidates: [],
    progress: 0,
    total: files.length,
    phase: "preparing",
    runsCount: 1,
    jdSnapshot: "负责核心交易系统",
    prefsSnapshot: [],
    redlinesSnapshot: [],
    folderSnapshot: "/resumes",
    fileNames: files.map((file) => file.name),
    files,
    rubricSnapshot: sampleSnapshot,
    rubricSnapshotHash: sampleSnapshot.hash,
    ...fields,
  };
}

/** An active evaluation "后端" with its folder of the files linked, as its page stores it. */
export function sampleEval(files: ResumeFile[], fields: Partial<Eval> = {}): Eval {
  return {
    id: "E00001",
    chipLabel: "后",
    chipBg: "#3B82F6",
    chipColor: "#ffffff",
    name: "后端",
    note: "",
    jdPreview: "Go",
    jd: "Go",
    status: "active",
    prefs: [],
    redlines: [],
    createdAt: "2026-12-01T08:00:00.000Z",
    deleted: false,
    deletedAt: null,
    detailPage: "evaluation-detail-v7.html",
    folderPath: "/r",
    resumeCount: files.length,
    files,
    ...fields,
  };
}
