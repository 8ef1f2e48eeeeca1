// Test stand-ins for the batch modules: a command caller whose calls the test answers, and
// sample records. Only tests import this file.
import type { Dimension, ResumeFile } from "../store/records";
import type { CommandCaller } from "./runner";

export interface PendingCall {
  name: string;
  args: Record<string, unknown>;
  answer(value: unknown): void;
  fail(error: unknown): void;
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
        fail: (error) => {
          this.open.delete(call);
          reject(error instanceof Error ? error : new Error(String(error)));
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

const reasons = [
  "技术栈与 JD 高度重合，过往项目规模适配，核心系统经验扎实。",
  "经验匹配度较好，但在分布式存储方向的深度有限，需要面试确认。",
  "项目产出扎实，有可量化的性能优化成果，成长轨迹清晰。",
  "沟通表达清晰，简历结构化程度高，项目描述条理分明。",
  "整体背景合适，个别维度需要面试进一步确认。",
];

/** A score answer as the service gives it: five dimensions with Chinese reasons. */
export function scoreAnswer(total = 82): Record<string, unknown> {
  const dimensions: Dimension[] = reasons.map((reason, k) => ({
    id: k < 3 ? `hard.d${k}` : `soft.d${k}`,
    name_internal: `维度${k + 1}`,
    weight: 0.2,
    score: total,
    reason,
  }));
  return {
    total_score: total,
    hard_total: Math.round(total * 0.6),
    soft_total: Math.round(total * 0.4),
    dimensions,
    summary: "候选人整体背景与岗位较为匹配，建议进入面试环节进一步评估技术深度。",
    pros: ["技术栈契合度高", "项目产出扎实", "成长轨迹清晰"],
    cons: ["个别维度的深度需要面试确认", "缺少跨团队协作的量化描述"],
    red_line_triggered: false,
    red_line_reason: null,
    rubric_snapshot_id: "B00001-rubric-v1",
    rubric_snapshot_hash: "sha256:0",
  };
}
