import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RubricSnapshot } from "../store/records";
import type { CompileRubricResult, ScoreResult } from "./commands";
import { previewPlatform, sampleScore, scoreSeed } from "./preview";
import { invokeCommand, isShell, pickFolder, scanFolder } from "./index";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

async function answer<T>(promise: Promise<T>): Promise<T> {
  await vi.advanceTimersByTimeAsync(150);
  return promise;
}

function snapshotOf(result: CompileRubricResult): RubricSnapshot {
  const rubric = result.final_rubric as { content: RubricSnapshot["content"] };
  return { snapshot_id: "B00001-rubric-v1", evaluation_id: "E00001", batch_id: "B00001", frozen_at: "", hash: "sha256:x", content: rubric.content };
}

describe("browser preview mode", () => {
  it("stands in when there is no shell, answering after 150 ms", async () => {
    expect(isShell).toBe(false);
    let done = false;
    const files = scanFolder("/r").then((value) => {
      done = true;
      return value;
    });
    await vi.advanceTimersByTimeAsync(149);
    expect(done).toBe(false);
    expect((await answer(files)).map((f) => [f.name, f.path, f.size_bytes])).toEqual([
      ["张伟_iOS开发_5年.pdf", "/r/张伟_iOS开发_5年.pdf", 82416],
      ["李娜_全栈工程师_3年.pdf", "/r/李娜_全栈工程师_3年.pdf", 64210],
      ["王芳_Android_7年.pdf", "/r/王芳_Android_7年.pdf", 91880],
      ["刘洋_前端_2年.pdf", "/r/刘洋_前端_2年.pdf", 48304],
      ["陈静_后端Go_6年.pdf", "/r/陈静_后端Go_6年.pdf", 71552],
      ["杨磊_SRE_4年.pdf", "/r/杨磊_SRE_4年.pdf", 55120],
    ]);
    expect(await pickFolder()).toBe("/mock/resumes");
  });

  it("refuses a command without a sample at once, with a console warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(invokeCommand("report_crash", {})).rejects.toThrow(/^unsupported_in_browser:report_crash$/);
    expect(warn).toHaveBeenCalledWith('[platform] No browser mock for command "report_crash"');
  });

  it("compiles a sample rubric from the request", async () => {
    const result = await answer(
      invokeCommand("compile_rubric", {
        request: { evaluation_id: "", jd_text: "j".repeat(700), hr_preferences: [], red_lines: ["a", "", "b"] },
      }),
    );
    const rubric = result.final_rubric as { evaluation_id: string; content: Record<string, unknown> };
    expect(rubric.evaluation_id).toBe("E00000");
    expect(rubric.content.red_lines).toEqual(["a", "b"]);
    expect(rubric.content.jd_context).toBe("j".repeat(600));
    expect(result.classification).toEqual({ role: "engineering", seniority: "senior", source: "mock" });
  });

  it("scores by the seeded formula and marks the fourth person's files as red-line", async () => {
    const snapshot = snapshotOf(
      await answer(invokeCommand("compile_rubric", { request: { evaluation_id: "E00001", jd_text: "", hr_preferences: [], red_lines: [] } })),
    );
    const score = (name: string) =>
      answer(invokeCommand("score_resume", { request: { resume_text: "", resume_filename: name, rubric_snapshot: snapshot } }));

    const name = "张伟_iOS开发_5年.pdf";
    const seed = [...name].reduce((sum, ch) => sum + ch.charCodeAt(0), 0);
    expect(scoreSeed(name)).toBe(seed);
    const normal: ScoreResult = await score(name);
    const expected = [0, 1, 2, 3, 4].map((k) => {
      const x = 10000 * Math.sin(seed + 3 * k + 1);
      return 60 + Math.floor(36 * (x - Math.floor(x)));
    });
    expect(normal.dimensions.map((d) => d.score)).toEqual(expected);
    expect(normal.dimensions.map((d) => d.id)).toEqual([
      "hard.experience",
      "hard.tech_stack",
      "hard.project_impact",
      "soft.communication",
      "soft.growth",
    ]);
    const weights = [0.25, 0.2, 0.15, 0.2, 0.2];
    const sum = (from: number, to: number) =>
      Math.round(expected.slice(from, to).reduce((s, v, i) => s + v * weights[from + i]!, 0));
    expect([normal.hard_total, normal.soft_total, normal.total_score]).toEqual([sum(0, 3), sum(3, 5), sum(0, 5)]);
    expect(normal).toMatchObject({ red_line_triggered: false, red_line_reason: null, rubric_snapshot_hash: "sha256:x" });
    expect(normal.dimensions[4]!.reason).toBe("沟通表达清晰，简历结构化程度高。");

    const red = await score("刘洋_前端_2年.pdf");
    expect(red).toMatchObject({
      total_score: 0,
      summary: "候选人触发红线，不进入综合评分。",
      red_line_triggered: true,
      red_line_reason: "（mock）示例红线：岗位年限不足",
    });
    expect(red.dimensions).toHaveLength(5);
  });

  it("keeps every sample score between 60 and 95", () => {
    const scores = Array.from({ length: 2000 }, (_, i) => sampleScore(i, i % 7));
    expect(Math.min(...scores)).toBeGreaterThanOrEqual(60);
    expect(Math.max(...scores)).toBeLessThanOrEqual(95);
  });

  it("answers the file commands without touching anything", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    expect(await answer(invokeCommand("check_file_exists", { filePath: "/x.pdf" }))).toBe(true);
    expect(await answer(invokeCommand("reveal_in_folder", { filePath: "/x.pdf" }))).toBeNull();
    expect(log).toHaveBeenCalledWith("[platform] reveal_in_folder noop in browser:", "/x.pdf");
    const text = await answer(invokeCommand("extract_pdf_text", { filePath: "/r/a.pdf" }));
    expect(text.split("\n").slice(0, 3)).toEqual(["【Mock 简历文本】a.pdf", "", "过往经历：某大厂 4 年 → 某创业公司 2 年"]);
  });

  it("shows a local file as an escaped notice page", () => {
    const page = decodeURIComponent(previewPlatform.fileSrc("/r/<b>.pdf").replace("data:text/html;charset=utf-8,", ""));
    expect(page).toContain("（浏览器预览模式）");
    expect(page).toContain("/r/&#60;b&#62;.pdf");
  });
});
