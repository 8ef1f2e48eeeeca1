// The batch page, its result drawer and the favourites page in the browser preview mode, on
// stored batches. Launching and rerunning go through the evaluation page.
import type { Page } from "@playwright/test";
import { expect, saveScreenshot, storedItem, test, welcomeSeen } from "../fixtures";
import { storedBatch, storedCandidate, storedEval } from "../records";

const evaluation = storedEval({ id: "E00001", name: "后端工程师", folderPath: "/resumes" });

function scored(name: string, total: number, fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    ...storedCandidate(name, total),
    hardTotal: total - 2,
    softTotal: total - 5,
    dimensions: [
      { id: "soft.communication", name_internal: "沟通与表达", weight: 0.2, score: 80, reason: "表达清晰" },
      { id: "hard.experience", name_internal: "岗位经验匹配", weight: 0.25, score: 90, reason: "经验充分" },
      { id: "misc.other", name_internal: "其他", weight: 0.1, score: 50, reason: "" },
    ],
    summary: "整体匹配",
    pros: ["技术栈契合"],
    cons: ["缺少管理经验"],
    ...fields,
  };
}

const failed = {
  name: "坏文件",
  fileName: "坏文件.pdf",
  filePath: "/resumes/坏文件.pdf",
  status: "error",
  error: "PDF 解析失败",
  total: 0,
  hardTotal: 0,
  softTotal: 0,
  dimensions: [],
};

const finishedCandidates = [
  scored("李娜", 81),
  scored("刘洋", 95, { redLineTriggered: true, redLineReason: "岗位年限不足\n不满足硬性要求", hardTotal: 0, softTotal: 60 }),
  failed,
  scored("张伟", 88),
  scored("王芳", 81),
];

const files = ["李娜", "刘洋", "坏文件", "张伟", "王芳"].map((name) => ({
  name: `${name}.pdf`,
  path: `/resumes/${name}.pdf`,
  size: 82_416,
  charEstimate: 10_000,
}));

const doneBatch = storedBatch("B00002", "E00001", {
  resumeCount: 5,
  total: 5,
  progress: 5,
  candidates: finishedCandidates,
  jdSnapshot: "负责核心交易系统",
  prefsSnapshot: [{ text: "分布式经验", weight: 8 }],
  redlinesSnapshot: ["不接受频繁跳槽"],
  fileNames: files.map((f) => f.name),
  files,
});

const runningBatch = storedBatch("B00003", "E00001", {
  status: "running",
  endStr: "",
  resumeCount: 10,
  total: 10,
  progress: 7,
  candidates: [scored("张伟", 88)],
});

const rows = (page: Page) => page.locator(".candidate-row .c-fullname");

test.describe("a finished batch", () => {
  test.use({
    storedItems: { ...welcomeSeen, brivel_evals: [evaluation], brivel_batches: [doneBatch, runningBatch] },
  });

  test("ranks and groups the candidates and shows the frozen configuration", async ({ page }) => {
    await page.goto("/batch/B00002?evalId=E00001");
    await expect(page.locator(".crumb-current")).toHaveText("批次B00002");
    await expect(page.locator(".crumb-link")).toHaveText(["首页", "后端工程师(E00001)"]);
    await expect(page.locator(".batch-meta-bar .status-pill")).toHaveText("已完成");
    await expect(page.locator(".batch-meta-item")).toHaveText(["开始 2026-12-01 09:00", "结束 2026-12-01 09:10", "5 份简历"]);

    // Equal totals keep the stored order; the red-line candidate comes after everyone else.
    await expect(rows(page)).toHaveText(["张伟", "李娜", "王芳", "刘洋", "坏文件"]);
    await expect(page.locator(".accordion-header")).toHaveText([/正常结果\s*3 人/, /踩红线候选人\s*1 人/, /处理失败\s*1 人/]);
    await expect(page.locator(".c-rank-num")).toHaveText(["1", "2", "3", "!"]);
    await expect(page.locator(".c-rank-num.gold")).toHaveCount(2);
    await expect(page.locator(".row-redline .c-redline-reason")).toHaveText("岗位年限不足\n不满足硬性要求");
    await expect(page.locator(".row-error .c-score-total")).toHaveText("--");
    await expect(page.locator(".rerun-bar .btn-rerun")).toHaveCount(0);
    await expect(page.locator(".rerun-bar .btn-export")).toBeVisible();
    await saveScreenshot(page, "batch-results");

    // The preview has no save dialog, so the export ends in its own failure report.
    const exportFailure = page.waitForEvent("console", (message) => message.type() === "error" && message.text().startsWith("[exportXLSX]"));
    await page.locator(".rerun-bar .btn-export").click();
    await exportFailure;

    await page.locator(".accordion-header").first().click();
    await expect(page.locator(".accordion-section").first()).toHaveClass(/collapsed/);
    await expect(rows(page)).toHaveText(["刘洋", "坏文件"]);

    await page.getByRole("tab", { name: "配置快照" }).click();
    await expect(page.locator(".cs-textarea")).toHaveValue("负责核心交易系统");
    await expect(page.locator(".pref-snap-row")).toHaveText([/分布式经验\s*权重 8/]);
    await expect(page.locator(".redline-snap-row")).toHaveText(["不接受频繁跳槽"]);
    await expect(page.locator(".folder-snap")).toContainText("本次共扫描 5 份 PDF 简历");
  });

  test("opens the drawer with the resume preview, and the star saves a favourite that the favourites page lists", async ({ page }) => {
    await page.goto("/batch/B00002");
    await page.locator(".candidate-row", { hasText: "张伟" }).click();
    const drawer = page.locator(".result-drawer");
    await expect(drawer).toHaveClass(/open/);
    await expect(drawer.locator(".drawer-name")).toHaveText("张伟");
    await expect(drawer.locator(".drawer-score-row")).toHaveText("88/ 100");
    await expect(drawer.locator(".drawer-sub-val")).toHaveText(["86", "83"]);
    await drawer.locator(".drawer-dims summary").click();
    await expect(drawer.locator(".drawer-dims summary")).toHaveText("查看维度细分（3）");
    await expect(drawer.locator(".drawer-dim-name")).toHaveText(["岗位经验匹配", "沟通与表达"]);
    await expect(drawer.locator(".drawer-dim-weight")).toHaveText(["权重 25.0%", "权重 20.0%"]);
    await expect(drawer.locator(".drawer-tag-pos")).toHaveText(["技术栈契合"]);
    await expect(drawer.locator(".pdf-iframe")).toHaveAttribute("title", "张伟.pdf");
    await expect(drawer.frameLocator(".pdf-iframe").locator("body")).toContainText("/resumes/张伟.pdf");
    await expect(drawer.locator(".pdf-info-value")).toHaveText(["1000 B", "800 字"]);
    await saveScreenshot(page, "batch-results-drawer");

    await drawer.locator(".drawer-fav-btn").click();
    await expect(drawer.locator(".drawer-fav-btn")).toHaveClass(/active/);
    const favorites = (await storedItem(page, "brivel_favorites")) as Record<string, unknown>[];
    expect(favorites).toHaveLength(1);
    expect(favorites[0]).toMatchObject({ candidateName: "张伟", batchId: "B00002", evalName: "后端工程师", redLineReason: null });

    // A click outside the drawer and the rows closes it.
    await page.locator(".accordion-header").first().click();
    await expect(drawer).not.toHaveClass(/open/);

    await page.goto("/favorites");
    await expect(page.locator(".fav-row")).toHaveCount(1);
    await expect(page.locator(".fav-row .fav-col-name")).toHaveText("张伟");
    await expect(page.locator(".fav-row .fav-col-score")).toHaveText("88");
    await page.locator(".fav-row").click();
    await expect(page.locator(".fav-drawer")).toHaveClass(/open/);
    await expect(page.locator(".fav-drawer-eval-text")).toHaveText("整体匹配");
    await saveScreenshot(page, "favorites-page");
    await page.locator(".fav-drawer-close").click();
    await expect(page.locator(".fav-drawer")).not.toHaveClass(/open/);

    // The batch link opens the batch, not the row's drawer.
    await page.locator(".fav-row .fav-col-batch a").click();
    await expect(page).toHaveURL(/\/batch\/B00002$/);
    await page.goBack();

    await page.locator(".fav-row .fav-unfav-btn").click();
    await expect(page.locator(".fav-modal-body")).toHaveText("确认取消收藏「张伟」？");
    await page.locator(".fav-modal-confirm-red").click();
    await expect(page.locator(".fav-empty-title")).toHaveText("还没有收藏的简历");
    expect(await storedItem(page, "brivel_favorites")).toEqual([]);
  });

  test("shows a red-line and a failed candidate as they are", async ({ page }) => {
    await page.goto("/batch/B00002");
    await page.locator(".candidate-row", { hasText: "刘洋" }).click();
    const drawer = page.locator(".result-drawer");
    await expect(drawer.locator(".drawer-score-row")).toHaveText("--");
    await expect(drawer.locator(".drawer-sub-row.hard")).toHaveClass(/alarm/);
    await expect(drawer.locator(".drawer-sub-row.soft")).not.toHaveClass(/alarm/);
    await expect(drawer.locator(".redline-card")).toContainText("红线触发");

    await page.locator(".candidate-row", { hasText: "坏文件" }).click();
    await expect(drawer.locator(".drawer-error-msg")).toHaveText("评分失败：PDF 解析失败");
    await expect(drawer.locator(".drawer-fav-btn")).toHaveCount(0);
    await expect(drawer.locator(".drawer-subs")).toHaveCount(0);
    await expect(drawer.locator(".pdf-section-header")).toBeVisible();
  });
});

test.describe("a running batch", () => {
  test.use({
    storedItems: { ...welcomeSeen, brivel_evals: [evaluation], brivel_batches: [runningBatch] },
  });

  test("shows its progress, pauses, resumes and aborts through its record", async ({ page }) => {
    await page.goto("/batch/B00003");
    const panel = page.locator(".running-state");
    await expect(panel.locator(".running-title")).toHaveText("评分进行中");
    await expect(panel.locator(".running-prog-label")).toHaveText("已完成 7 / 10");
    await expect(panel.locator(".running-prog-fill")).toHaveAttribute("style", /width: 70%/);
    await expect(page.locator(".batch-meta-item.eta")).toHaveText("预计完成 约 2 分钟");
    // Stored results stay hidden while the batch is active.
    await expect(page.locator(".candidate-list")).toHaveCount(0);
    await saveScreenshot(page, "batch-running");

    await panel.getByRole("button", { name: "暂停" }).click();
    await expect(panel.locator(".running-title")).toHaveText("评测已暂停");
    await expect(page.locator(".batch-meta-item.eta")).toHaveCount(0);
    expect(await storedItem(page, "brivel_batches")).toMatchObject([{ status: "paused", progress: 7 }]);
    await panel.getByRole("button", { name: "继续" }).click();
    await expect(panel.locator(".running-title")).toHaveText("评分进行中");

    await panel.getByRole("button", { name: "终止" }).click();
    await expect(page.locator(".bd-modal-title")).toHaveText("终止批次 B00003？");
    // A click on the backdrop cancels.
    await page.locator(".bd-modal-overlay").click({ position: { x: 5, y: 5 } });
    await expect(page.locator(".bd-modal-box")).toHaveCount(0);
    await panel.getByRole("button", { name: "终止" }).click();
    await page.locator(".bd-modal-confirm-red").click();

    await expect(page.locator(".batch-meta-bar .status-pill")).toHaveText("已终止");
    await expect(page.locator(".aborted-banner")).toBeVisible();
    await expect(page.locator(".rerun-note")).toHaveText("评测已终止（7/10 完成），已完成部分如上。可在下方重新执行全量评测。");
    expect(await storedItem(page, "brivel_batches")).toMatchObject([{ status: "aborted", abortRequested: true }]);

    await page.locator(".btn-rerun").click();
    await expect(page).toHaveURL(/\/evaluation\/E00001\?rerunBatch=B00003$/);
  });
});

test.describe("a batch that is not stored", () => {
  test.use({ storedItems: { ...welcomeSeen, brivel_evals: [evaluation] } });

  test("shows the loading view", async ({ page }) => {
    await page.goto("/batch/B00009");
    await expect(page.locator(".batch-loading")).toHaveText("正在加载批次数据...");
    await expect(page.locator(".crumb-current")).toHaveText("加载中...");
  });
});

// The preview's sample answers come after a timer, so with the page's clock in the test's hands
// every step of a run can be held and looked at.
const sampleFiles = ["张伟_iOS开发_5年", "李娜_全栈工程师_3年", "王芳_Android_7年", "刘洋_前端_2年", "陈静_后端Go_6年", "杨磊_SRE_4年"].map(
  (name) => ({ name: `${name}.pdf`, path: `/mock/resumes/${name}.pdf`, size: 64_000, charEstimate: 8_000 }),
);

/**
 * Moves the held clock on in small steps until `ready` holds: the page schedules its timers
 * after its own navigation, which the test cannot await, so one long step could run before them.
 * The bound is of real time, as the page's own work between the steps takes what it takes.
 */
async function advanceUntil(page: Page, ready: () => Promise<boolean>, stepMs = 20, limitMs = 60_000): Promise<void> {
  for (const deadline = Date.now() + limitMs; !(await ready()); ) {
    if (Date.now() > deadline) throw new Error(`the page was not ready after ${limitMs} ms`);
    await page.clock.runFor(stepMs);
  }
}

/** Holds the page's clock, opens the aborted batch and asks for its rerun. */
async function rerunOnHeldClock(page: Page): Promise<void> {
  const start = new Date("2026-12-15T10:00:00");
  await page.clock.install({ time: start });
  await page.clock.pauseAt(new Date(start.getTime() + 1_000));
  await page.goto("/batch/B00004");
  await page.locator(".btn-rerun").click();
}

test.describe("a rerun in the preview", () => {
  const evaluationWithFiles = { ...evaluation, jd: "负责核心交易系统", resumeCount: 6, files: sampleFiles };
  const abortedBatch = storedBatch("B00004", "E00001", {
    status: "aborted",
    phase: "preparing",
    endStr: "09:01",
    resumeCount: 6,
    total: 6,
    folderSnapshot: "/mock/resumes",
    fileNames: sampleFiles.map((f) => f.name),
    files: sampleFiles,
    abortRequested: false,
  });
  test.use({ storedItems: { ...welcomeSeen, brivel_evals: [evaluationWithFiles], brivel_batches: [abortedBatch] } });

  test("scores again with progress; pause holds the workers and resume finishes every file once", async ({ page }) => {
    await rerunOnHeldClock(page);
    // The compile answers, then the page comes back with the batch running.
    await advanceUntil(page, () => page.locator(".running-state").isVisible());
    await expect(page).toHaveURL(/\/batch\/B00004\?evalId=E00001$/);
    // The three workers' texts are extracted; their scoring calls are under way.
    await page.clock.runFor(160);
    await page.getByRole("button", { name: "暂停" }).click();
    await expect(page.locator(".running-title")).toHaveText("评测已暂停");
    await page.clock.runFor(3_000);
    await expect(page.locator(".running-prog-label")).toHaveText("已完成 3 / 6");
    const paused = ((await storedItem(page, "brivel_batches")) as { status: string; candidates: unknown[] }[])[0]!;
    expect(paused.status).toBe("paused");
    expect(paused.candidates).toHaveLength(3);

    await page.getByRole("button", { name: "继续" }).click();
    await page.clock.runFor(3_000);
    await expect(page.locator(".batch-meta-bar .status-pill")).toHaveText("已完成");
    const done = ((await storedItem(page, "brivel_batches")) as { status: string; runsCount: number; candidates: { fileName: string }[] }[])[0]!;
    expect(done).toMatchObject({ status: "done", runsCount: 2 });
    expect(done.candidates.map((c) => c.fileName).sort()).toEqual(sampleFiles.map((f) => f.name).sort());
    // The sample red-line person is listed after everyone else.
    await expect(page.locator(".accordion-header")).toHaveText([/正常结果\s*5 人/, /踩红线候选人\s*1 人/]);
  });
  test("an abort during scoring ends aborted, and the rerun scores against the same snapshot", async ({ page }) => {
    await rerunOnHeldClock(page);
    await advanceUntil(page, () => page.locator(".running-state").isVisible());
    await page.clock.runFor(160);
    const frozen = ((await storedItem(page, "brivel_batches")) as { rubricSnapshot: { snapshot_id: string; hash: string } }[])[0]!;

    await page.getByRole("button", { name: "终止" }).click();
    await page.locator(".bd-modal-confirm-red").click();
    // The three scoring calls under way come back after the abort; their results are dropped.
    await page.clock.runFor(1_000);
    await expect(page.locator(".results-area .candidate-empty")).toHaveText("终止前未完成任何评分");
    await expect(page.locator(".aborted-banner")).toBeVisible();

    await page.locator(".btn-rerun").click();
    await advanceUntil(page, () => page.locator(".running-state").isVisible());
    await expect(page).toHaveURL(/\/batch\/B00004\?evalId=E00001$/);
    await page.clock.runFor(3_000);
    await expect(page.locator(".batch-meta-bar .status-pill")).toHaveText("已完成");
    const done = ((await storedItem(page, "brivel_batches")) as { runsCount: number; phase: string; candidates: unknown[]; rubricSnapshot: unknown }[])[0]!;
    expect(done).toMatchObject({ runsCount: 3, rubricSnapshot: frozen.rubricSnapshot });
    expect(done.candidates).toHaveLength(6);
  });
});
