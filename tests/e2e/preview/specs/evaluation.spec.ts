import type { Page } from "@playwright/test";
import { expect, saveScreenshot, storedItem, test, welcomeSeen } from "../fixtures";
import { storedBatch, storedEval } from "../records";

type StoredEval = { id: string; name: string; status: string; deleted: boolean; prefs: unknown[]; redlines: string[]; jd: string; files?: unknown[] };

const evals = async (page: Page) => (await storedItem(page, "brivel_evals")) as StoredEval[];
const startButton = (page: Page) => page.locator(".topbar-actions .btn-primary");
const fileRows = (page: Page) => page.locator(".pdf-list .pdf-item");
const prefTexts = (page: Page) => page.locator(".pref-input").evaluateAll((inputs) => inputs.map((input) => (input as HTMLInputElement).value));

test.describe("an evaluation from an empty form to a finished batch", () => {
  test.use({ storedItems: { ...welcomeSeen, brivel_evals: [storedEval({ id: "E00001" })] } });

  test("fill, link, search, choose, launch; the draft survives a reload until the launch", async ({ page }) => {
    await page.goto("/evaluation/E00001");
    const name = page.locator("#eval-name");
    await expect(name).toBeFocused();
    await expect(page.locator(".settings-footer .readiness-line")).toHaveText("还需填写：岗位描述、简历文件夹");
    await expect(startButton(page)).toBeDisabled();

    await name.fill("前端工程师");
    await page.locator(".field-textarea").fill("负责 Web 前端开发，熟悉 React 与 TypeScript。");
    await page.locator(".field-textarea").blur();
    await page.locator(".add-pref-btn").click();
    await expect(page.locator(".pref-input").first()).toBeFocused();
    await page.locator(".pref-input").first().fill("三年以上 React 经验");
    await page.locator(".add-pref-btn").click();
    await page.locator(".pref-input").nth(1).fill("有开源项目");
    await page.locator(".weight-input").nth(1).fill("12");
    await page.locator(".weight-input").nth(1).blur();
    await expect(page.locator(".weight-input").nth(1)).toHaveValue("10");
    await page.locator(".add-redline-btn").click();
    await page.locator(".redline-input").first().fill("无任何前端经验");
    await page.locator(".redline-input").first().blur();

    await page.locator(".folder-unbound").click();
    await expect(page.locator(".folder-path")).toHaveText("/mock/resumes");
    await expect(page.locator(".folder-meta")).toContainText("检测到 6 份 PDF 简历");
    await expect(page.locator(".settings-footer .readiness-line")).toHaveText("配置完成，可开始评测");

    const stored = (await evals(page))[0]!;
    expect(stored).toMatchObject({
      name: "前端工程师",
      chipLabel: "前",
      jd: "负责 Web 前端开发，熟悉 React 与 TypeScript。",
      prefs: [
        { text: "三年以上 React 经验", weight: 5 },
        { text: "有开源项目", weight: 10 },
      ],
      redlines: ["无任何前端经验"],
      folderPath: "/mock/resumes",
      resumeCount: 6,
    });
    await page.locator(".settings-body").evaluate((pane) => pane.scrollTo(0, 0));
    await saveScreenshot(page, "evaluation-config");

    await startButton(page).click();
    await expect(fileRows(page)).toHaveCount(6);
    await expect(page.locator(".launch-selected")).toHaveText("已选 6 / 6 份");
    await fileRows(page).filter({ hasText: "张伟" }).click();
    await page.locator(".launch-search-input").fill("ly");
    await expect(fileRows(page)).toHaveText([/刘洋_前端_2年\.pdf/]);
    await expect(page.locator(".launch-selected")).toHaveText("已选 5 / 6 份");
    await saveScreenshot(page, "evaluation-launch");

    await page.reload();
    await startButton(page).click();
    await expect(page.locator(".launch-search-input")).toHaveValue("ly");
    await page.locator(".launch-search-clear").click();
    await expect(fileRows(page)).toHaveCount(6);
    await expect(fileRows(page).filter({ hasText: "张伟" }).locator("input")).not.toBeChecked();
    await expect(page.locator(".btn-launch-go")).toHaveText("开始执行 5 份");
    await page.locator(".btn-launch-go").click();

    await expect(page.locator(".launch-modal")).toHaveCount(0);
    await expect(page.locator(".bv-tab.active")).toHaveText("批次记录");
    const card = page.locator(".batch-card").first();
    await expect(card.locator(".id-badge")).toHaveText("B00001");
    await expect(card.locator(".status-pill")).toHaveText("已完成");
    await expect(card.locator(".candidate-chip")).toHaveCount(4);
    await expect(card.locator(".c-more")).toHaveText("+2 人");
    expect(await storedItem(page, "brivel_launch_draft_E00001")).toBeNull();
    await saveScreenshot(page, "evaluation-batches");

    // A new opening of the dialog starts over: every file chosen, no search.
    await startButton(page).click();
    await expect(page.locator(".launch-selected")).toHaveText("已选 6 / 6 份");
    await expect(page.locator(".launch-search-input")).toHaveValue("");
  });
});

test.describe("archive, duplicate and delete", () => {
  test.use({
    storedItems: {
      ...welcomeSeen,
      brivel_evals: [storedEval({ id: "E00001", name: "后端工程师", jd: "Go" }), storedEval({ id: "E00002", name: "运行中" })],
      brivel_batches: [storedBatch("B00002", "E00002", { status: "running", progress: 1, total: 4 }), storedBatch("B00001", "E00001")],
    },
  });

  test("archive makes the form read-only until unarchived; a duplicate takes the next number", async ({ page }) => {
    await page.goto("/evaluation/E00001");
    await page.locator(".btn-duplicate").click();
    await page.locator(".btn-duplicate").click();
    expect((await evals(page)).map((e) => e.name)).toEqual(["后端工程师", "运行中", "后端工程师_复制1", "后端工程师_复制2"]);
    await expect(page).toHaveURL(/\/evaluation\/E00001$/);

    await page.locator(".btn-archive").click();
    await expect(page.locator(".modal-title")).toHaveText("归档「后端工程师」？");
    await page.locator(".modal-confirm").click();
    await expect(page.locator(".settings-body")).toHaveClass(/is-archived/);
    await expect(page.locator(".archive-banner")).toBeVisible();
    await expect(page.locator(".eval-status-badge")).toHaveText("已归档");
    await expect(startButton(page)).toBeDisabled();
    await expect(startButton(page)).toHaveAttribute("title", "已归档，不能操作");
    await expect(page.locator(".add-pref-btn")).toHaveCount(0);
    expect((await evals(page))[0]!.status).toBe("archived");

    await page.locator(".btn-archive.unarchive").click();
    await expect(page.locator(".settings-body")).not.toHaveClass(/is-archived/);
    expect((await evals(page))[0]!.status).toBe("active");

    // With live batches the evaluation is kept, marked deleted.
    await page.locator(".btn-danger").click();
    await page.locator(".modal-confirm.red").click();
    await expect(page).toHaveURL(/\/$/);
    expect((await evals(page))[0]).toMatchObject({ id: "E00001", deleted: true });
  });

  test("a running batch blocks archive and delete; deleting the batch lets it run on", async ({ page }) => {
    await page.goto("/evaluation/E00002");
    await expect(page.locator(".batch-list-notice")).toBeHidden();
    await page.locator(".bv-tab", { hasText: "批次记录" }).click();
    await expect(page.locator(".batch-list-notice")).toContainText("评分进行中");
    await expect(page.locator(".batch-card.running .batch-progress-fill")).toHaveAttribute("style", /width: 25%/);

    await page.locator(".bv-tab", { hasText: "评测配置" }).click();
    await page.locator(".btn-archive").click();
    await expect(page.locator(".modal-title")).toHaveText("无法归档");
    await page.locator(".modal-overlay").click({ position: { x: 5, y: 5 } });
    await expect(page.locator(".modal-overlay")).toHaveCount(0);
    await page.locator(".btn-danger").click();
    await expect(page.locator(".modal-title")).toHaveText("无法删除");
    await page.locator(".modal-actions button").click();
    expect((await evals(page)).find((e) => e.id === "E00002")?.deleted).toBe(false);

    await page.locator(".bv-tab", { hasText: "批次记录" }).click();
    await page.locator(".batch-item").hover();
    await page.locator(".batch-delete-btn").click();
    await expect(page.locator(".modal-title")).toHaveText("删除批次 B00002？");
    await page.locator(".modal-confirm.red").click();
    await expect(page.locator(".batch-empty-title")).toHaveText("还没有批次");
    await expect(page.locator(".deleted-batches")).toHaveCount(0);
    const batches = (await storedItem(page, "brivel_batches")) as { id: string; status: string; deleted?: boolean }[];
    expect(batches.find((b) => b.id === "B00002")).toMatchObject({ status: "running", deleted: true });

    // No live batch is running any more: deleting now works, and removes the evaluation for good.
    await page.locator(".bv-tab", { hasText: "评测配置" }).click();
    await page.locator(".btn-danger").click();
    await page.locator(".modal-confirm.red").click();
    await expect(page).toHaveURL(/\/$/);
    expect((await evals(page)).some((e) => e.id === "E00002")).toBe(false);
    expect(((await storedItem(page, "brivel_batches")) as { id: string }[]).map((b) => b.id)).toEqual(["B00001"]);
  });
});

test.describe("reordering rows", () => {
  test.use({
    // Tall enough that the preference rows show without scrolling.
    viewport: { width: 1100, height: 1000 },
    storedItems: {
      ...welcomeSeen,
      brivel_evals: [storedEval({ id: "E00001", name: "排序", prefs: [{ text: "甲", weight: 1 }, { text: "乙", weight: 2 }, { text: "丙", weight: 3 }] })],
    },
  });

  test("dragging the first preference below the third stores the new order; Escape keeps it", async ({ page }) => {
    await page.goto("/evaluation/E00001");
    const handles = page.locator(".pref-row .drag-handle");
    const third = await page.locator(".pref-row").nth(2).boundingBox();
    const start = await handles.first().boundingBox();
    await page.mouse.move(start!.x + 4, start!.y + 4);
    await page.mouse.down();
    await page.mouse.move(start!.x + 4, third!.y + third!.height - 2, { steps: 5 });
    await expect(page.locator(".drag-ghost-pref .drag-ghost-text")).toHaveText("甲");
    await page.mouse.up();
    await expect.poll(() => prefTexts(page)).toEqual(["乙", "丙", "甲"]);
    expect((await evals(page))[0]!.prefs).toEqual([
      { text: "乙", weight: 2 },
      { text: "丙", weight: 3 },
      { text: "甲", weight: 1 },
    ]);

    const again = await handles.first().boundingBox();
    await page.mouse.move(again!.x + 4, again!.y + 4);
    await page.mouse.down();
    await page.mouse.move(again!.x + 4, third!.y + 10, { steps: 5 });
    await page.keyboard.press("Escape");
    await page.mouse.up();
    await expect(page.locator(".drag-ghost")).toHaveCount(0);
    await expect.poll(() => prefTexts(page)).toEqual(["乙", "丙", "甲"]);
  });
});
