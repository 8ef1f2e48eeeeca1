import { expect, storedItem, test, welcomeSeen, type ServicePost } from "../fixtures";
import { storedBatch, storedCandidate, storedEval } from "../records";
import type { Page } from "@playwright/test";

const section = (page: Page, id: string) => page.locator(`.section-header[data-section="${id}"]`);
const row = (page: Page, id: string) => page.locator(`.eval-row[data-eval-id="${id}"]`);

/** The usage events posted by the periodic flush (the page's clock is installed by the test). */
async function usageEvents(page: Page, posts: ServicePost[]): Promise<Record<string, unknown>[]> {
  await page.clock.fastForward("00:31");
  await expect.poll(() => posts.some((p) => p.path === "/api/events")).toBe(true);
  return posts.filter((p) => p.path === "/api/events").flatMap((p) => p.body as Record<string, unknown>[]);
}

test.describe("sections and rows", () => {
  test.use({
    storedItems: {
      ...welcomeSeen,
      brivel_evals: [
        storedEval({ id: "E00001", name: "只有已删除批次", resumeCount: 99 }),
        storedEval({ id: "E00002", name: "两次完成", note: "备注", jdPreview: "岗位描述..." }),
        storedEval({ id: "E00003", name: "", chipLabel: "", status: "archived" }),
        storedEval({ id: "E00004", name: "已删除的", deleted: true }),
        storedEval({ id: "E00005", name: "只有中止批次" }),
      ],
      brivel_batches: [
        // Stored newest launch first; the top three come from the later date and time text.
        storedBatch("B00004", "E00002", {
          resumeCount: 12,
          dateStr: "2026-12-09",
          timeStr: "08:00",
          candidates: [storedCandidate("乙", 70), storedCandidate("甲", 90)],
        }),
        storedBatch("B00003", "E00002", {
          resumeCount: 30,
          dateStr: "2026-12-09",
          timeStr: "17:30",
          candidates: [storedCandidate("丙", 60), storedCandidate("丁", 95), storedCandidate("戊", 60), storedCandidate("己", 80)],
        }),
        storedBatch("B00002", "E00001", { deleted: true, resumeCount: 5, candidates: [storedCandidate("庚", 99)] }),
        storedBatch("B00001", "E00005", { status: "aborted", resumeCount: 4, candidates: [storedCandidate("辛", 50)] }),
      ],
    },
  });

  test("group the evaluations by their derived state, with their figures", async ({ page }) => {
    await page.goto("/");
    await expect(page.locator(".eval-empty")).toHaveCount(0);
    await expect(page.locator(".section-header")).toHaveText([/草稿\s*1/, /进行中\s*2/, /已归档\s*1/, /已删除\s*1/]);
    await expect(section(page, "draft")).toHaveClass(/open/);
    await expect(section(page, "archived")).not.toHaveClass(/open/);
    await expect(section(page, "deleted")).not.toHaveClass(/open/);

    const draft = row(page, "E00001");
    await expect(draft.locator(".status-pill")).toHaveText("草稿");
    await expect(draft.locator(".eval-stats")).toHaveText("尚未跑过批次");
    await expect(draft.locator(".top3-item")).toHaveCount(0);

    const active = row(page, "E00002");
    await expect(active.locator(".eval-desc-text")).toHaveText(["备注", "岗位描述..."]);
    await expect(active.locator(".top3-item")).toHaveText(["#1丁95", "#2己80", "#3丙60"]);
    await expect(active.locator(".top3-item").first()).toHaveClass(/top3-rank-0/);
    await expect(active.locator(".stat-cell")).toHaveText(["2批次", "42份简历"]);
    await expect(active.locator(".stat-date")).toHaveText("2026-12-09");

    const abortedOnly = row(page, "E00005");
    await expect(abortedOnly.locator(".status-pill")).toHaveText("进行中");
    await expect(abortedOnly.locator(".top3-item")).toHaveCount(0);

    await section(page, "archived").click();
    const archived = row(page, "E00003");
    await expect(archived.locator(".eval-name")).toHaveText("未命名评测");
    await expect(archived.locator(".eval-name")).toHaveClass(/archived/);
    await expect(archived.locator(".eval-chip")).toHaveText("新");
    await expect(archived).toHaveCSS("opacity", "0.72");

    await section(page, "deleted").click();
    const deleted = row(page, "E00004");
    await expect(deleted.locator(".status-pill")).toHaveText("已删除");
    await expect(deleted).toHaveCSS("opacity", "0.45");
    await expect(deleted.locator(".act-btn")).toHaveCount(0);

    await section(page, "draft").click();
    await expect(draft).toHaveCount(0);
  });

  test("the search box takes no text and filters nothing", async ({ page }) => {
    await page.goto("/");
    await page.locator(".search-box").click();
    await page.keyboard.type("后端");
    await expect(page.locator(".search-box")).toHaveText("搜索评测名称、岗位或编号");
    await expect(page.locator(".eval-row")).toHaveCount(3);
    await expect(page).toHaveURL(/\/$/);
  });

  test("a row opens its evaluation's page", async ({ page }) => {
    await page.goto("/");
    await row(page, "E00002").click();
    await expect(page).toHaveURL(/\/evaluation\/E00002$/);
  });
});

test.describe("deleting", () => {
  test.use({
    storedItems: {
      ...welcomeSeen,
      brivel_evals: [
        storedEval({ id: "E00001", name: "草稿一" }),
        storedEval({ id: "E00002", name: "" }),
        storedEval({ id: "E00003", name: "正在评分" }),
      ],
      brivel_batches: [
        storedBatch("B00002", "E00003", { status: "running" }),
        storedBatch("B00001", "E00002", { status: "paused" }),
      ],
    },
  });

  test("removes a draft for good and moves an evaluation with batches to the deleted section", async ({ page, servicePosts }) => {
    await page.clock.install();
    await page.goto("/");
    await row(page, "E00001").locator(".act-btn").click();
    const dialog = page.locator(".hp-modal-box");
    await expect(dialog.locator("h3")).toHaveText("确认删除评测？");
    await expect(dialog.locator("p")).toHaveText("「草稿一」将被标记为已删除，可在已删除区域查看。");

    // Cancel and a click beside the box change nothing.
    await dialog.locator(".btn-cancel").click();
    await expect(dialog).toHaveCount(0);
    await row(page, "E00001").locator(".act-btn").click();
    await page.mouse.click(10, 10);
    await expect(dialog).toHaveCount(0);

    await row(page, "E00001").locator(".act-btn").click();
    await dialog.locator(".btn-del").click();
    await expect(row(page, "E00001")).toHaveCount(0);
    await expect(page.locator('.s-chip[data-eval-id="E00001"]')).toHaveCount(0);
    const evals = (await storedItem(page, "brivel_evals")) as { id: string }[];
    expect(evals.map((e) => e.id)).toEqual(["E00002", "E00003"]);

    // A paused batch does not block; the unnamed evaluation is named so in the question.
    await row(page, "E00002").locator(".act-btn").click();
    await expect(dialog.locator("p")).toContainText("「未命名评测」");
    await dialog.locator(".btn-del").click();
    await expect(section(page, "deleted")).toContainText("1");
    const stored = (await storedItem(page, "brivel_evals")) as { id: string; deleted: boolean; deletedAt: string }[];
    expect(stored[0]).toMatchObject({ id: "E00002", deleted: true });
    expect(Date.parse(stored[0]!.deletedAt)).not.toBeNaN();
    expect(((await storedItem(page, "brivel_batches")) as unknown[]).length).toBe(2);

    const events = await usageEvents(page, servicePosts);
    expect(events.filter((e) => e.event === "eval_delete").map((e) => e.props)).toEqual([
      { had_batches: false },
      { had_batches: true },
    ]);
  });

  test("an evaluation with a running batch cannot be deleted", async ({ page }) => {
    await page.goto("/");
    await row(page, "E00003").locator(".act-btn").click();
    const dialog = page.locator(".hp-modal-box");
    await expect(dialog.locator("h3")).toHaveText("无法删除");
    await expect(dialog.locator("p")).toHaveText(
      "当前评测有正在运行的批次，请等待评分完成或先中止该批次后再执行删除操作。",
    );
    await dialog.getByRole("button", { name: "知道了" }).click();
    await expect(dialog).toHaveCount(0);
    await expect(row(page, "E00003")).toBeVisible();
    expect(((await storedItem(page, "brivel_evals")) as { deleted: boolean }[])[2]!.deleted).toBe(false);
  });
});

test.describe("the empty state", () => {
  test.use({ storedItems: welcomeSeen });

  test("shows with no evaluations, and above the deleted section when all are deleted", async ({ page, servicePosts }) => {
    await page.clock.install();
    await page.goto("/");
    await expect(page.locator(".eval-empty")).toContainText("还没有评测");
    await expect(page.locator(".section-header")).toHaveCount(0);

    await page.locator(".eval-empty .btn-primary").click();
    await expect(page).toHaveURL(/\/evaluation\/E00001$/);
    const events = await usageEvents(page, servicePosts);
    expect(events.filter((e) => e.event === "eval_create").map((e) => e.props)).toEqual([null]);

    await page.evaluate(() => {
      const list = JSON.parse(window.localStorage.getItem("brivel_evals")!) as { deleted: boolean }[];
      list[0]!.deleted = true;
      window.localStorage.setItem("brivel_evals", JSON.stringify(list));
    });
    await page.reload();
    await page.locator(".sidebar .s-icon").first().click();
    await expect(page.locator(".eval-empty")).toBeVisible();
    await expect(page.locator(".section-header")).toHaveCount(1);
    await expect(section(page, "deleted")).not.toHaveClass(/open/);
  });
});
