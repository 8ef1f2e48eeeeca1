import { readFile } from "node:fs/promises";
import type { Page } from "@playwright/test";
import { expect, saveScreenshot, storedItem, test, welcomeSeen } from "../fixtures";
import { storedBatch, storedCandidate, storedEval } from "../records";

const navItem = (page: Page, key: string) => page.locator(`.set-nav-item[data-item="${key}"]`);
const rowDesc = (page: Page, index: number) => page.locator(".set-row .set-row-desc").nth(index);

async function openSection(page: Page, key: string): Promise<void> {
  await navItem(page, key).click();
  await expect(page.locator(`.set-content-inner[data-section="${key}"]`)).toBeVisible();
}

test.describe("navigation and profile", () => {
  test.use({ storedItems: { ...welcomeSeen, brivel_profile: { name: "王小明", company: "澜溪" } } });

  test("the sidebar entry opens the profile; edits are saved trimmed and dropped when left unsaved", async ({ page }) => {
    await page.goto("/");
    await page.locator('.sidebar .s-icon[aria-label="设置"]').click();
    await expect(page).toHaveURL(/\/settings$/);
    await expect(page.locator(".topbar-title")).toHaveText("设置");
    await expect(page.locator(".set-nav-group-label")).toHaveText(["账户", "偏好", "数据", "其他"]);
    await expect(navItem(page, "profile")).toHaveClass(/active/);

    const inputs = page.locator(".set-input");
    await expect(inputs).toHaveCount(3);
    await expect(inputs.nth(0)).toHaveValue("王小明");
    await expect(inputs.nth(2)).toHaveValue("");
    const save = page.locator(".set-row-actions .set-btn-primary");
    await expect(save).toBeDisabled();

    await inputs.nth(1).fill("  新公司  ");
    await inputs.nth(2).fill(" hr@example.com ");
    await save.click();
    await expect(page.locator(".set-toast.show")).toHaveText("已保存");
    await expect(save).toBeDisabled();
    expect(await storedItem(page, "brivel_profile")).toEqual({ name: "王小明", company: "新公司", email: "hr@example.com" });

    // An unsaved edit goes when another section is shown.
    await inputs.nth(0).fill("草稿");
    await openSection(page, "about");
    await openSection(page, "profile");
    await expect(page.locator(".set-input").nth(0)).toHaveValue("王小明");
  });
});

test.describe("appearance", () => {
  test.use({ storedItems: { ...welcomeSeen, brivel_prefs: { fontSize: 0 } } });

  test("a language chosen before a new text size stays stored with it", async ({ page }) => {
    await page.goto("/settings");
    await openSection(page, "appearance");
    await page.locator("select.set-input").selectOption("en");
    await expect(page.locator(".topbar-title")).toHaveText("Settings");
    expect(await storedItem(page, "brivel_prefs")).toEqual({ fontSize: 0, locale: "en" });

    const slider = page.locator(".set-font-range");
    await slider.fill("2");
    await expect(page.locator(".set-font-pt")).toHaveText("16 pt");
    await expect(page.locator(".set-font-dot.filled")).toHaveCount(3);
    await expect(page.locator(".set-fp-card")).toHaveCSS("zoom", "1.15");
    await expect(page.locator(".main")).toHaveCSS("zoom", "1");

    await page.locator(".set-font-save-row .set-btn-primary").click();
    await expect(page.locator(".set-toast.show")).toHaveText("Saved — text size applied");
    await expect(page.locator(".main")).toHaveCSS("zoom", "1.15");
    await expect(page.locator(".set-font-save-row")).toHaveCount(0);
    expect(await storedItem(page, "brivel_prefs")).toEqual({ fontSize: 2, locale: "en" });
  });

  test("cancelling a moved slider leaves the stored size and the zoom alone", async ({ page }) => {
    await page.goto("/settings");
    await openSection(page, "appearance");
    await page.locator(".set-font-range").fill("2");
    await page.locator(".set-font-save-row .set-btn-text").click();
    await expect(page.locator(".set-font-range")).toHaveValue("0");
    await expect(page.locator(".set-font-pt")).toHaveText("14 pt");
    await expect(page.locator(".main")).toHaveCSS("zoom", "1");
    expect(await storedItem(page, "brivel_prefs")).toEqual({ fontSize: 0 });
  });
});

test.describe("data management with nothing stored", () => {
  test.use({ storedItems: welcomeSeen });

  test("shows zeros", async ({ page }) => {
    await page.goto("/settings");
    await openSection(page, "data");
    await expect(rowDesc(page, 0)).toHaveText("0 个评测 · 0 个批次 · 0 份简历记录");
    await expect(rowDesc(page, 1)).toHaveText("0 条收藏记录");
    await expect(rowDesc(page, 2)).toHaveText("约 0.00 MB（localStorage）");
  });
});

test.describe("data management", () => {
  test.use({
    storedItems: {
      ...welcomeSeen,
      brivel_evals: [storedEval({ id: "E00001", name: "后端" }), storedEval({ id: "E00002", deleted: true })],
      brivel_batches: [
        storedBatch("B00002", "E00001", { candidates: [storedCandidate("甲", 80)] }),
        storedBatch("B00001", "E00001", { deleted: true, candidates: [storedCandidate("乙", 70), storedCandidate("丙", 60)] }),
      ],
      brivel_eval_seq: "2",
      brivel_prefs: { fontSize: 1, locale: "zh-CN" },
      "bv-updater-mock-ready": "1",
    },
  });

  test("counts a deleted batch's candidates but not the batch", async ({ page }) => {
    await page.goto("/settings");
    await openSection(page, "data");
    await expect(rowDesc(page, 0)).toHaveText("1 个评测 · 1 个批次 · 3 份简历记录");
  });

  test("without a save dialog the backup is offered as a download", async ({ page }) => {
    await page.goto("/settings");
    await openSection(page, "data");
    const downloading = page.waitForEvent("download");
    await page.locator(".set-btn-outline").click();
    const download = await downloading;
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, "0")}${String(d.getDate()).padStart(2, "0")}`;
    });
    expect(download.suggestedFilename()).toBe(`brivel-export-${today}.json`);
    const text = await readFile(await download.path(), "utf8");
    const doc = JSON.parse(text) as Record<string, unknown>;
    expect(Object.keys(doc)).toEqual(["brivel_evals", "brivel_batches", "brivel_favorites", "brivel_prefs", "_exportedAt", "_version"]);
    expect(doc._exportedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(text).toContain('\n  "brivel_evals": [\n    {');
  });

  test("clearing asks first, then removes everything and goes home for good", async ({ page }) => {
    await page.goto("/settings");
    await expect(page.locator(".s-chip")).toHaveCount(2);
    await openSection(page, "data");
    const overlay = page.locator(".set-modal-overlay");
    await expect(overlay).toBeHidden();

    await page.locator(".set-btn-danger").click();
    await expect(overlay).toBeVisible();
    await expect(page.locator(".set-modal-title")).toHaveText("确认清除所有本地数据？");
    await page.mouse.click(30, 30); // beside the box
    await expect(overlay).toBeVisible();
    await page.locator(".set-modal-cancel").click();
    await expect(overlay).toBeHidden();
    expect(await storedItem(page, "brivel_eval_seq")).toBe(2);

    await page.locator(".set-btn-danger").click();
    await page.locator(".set-modal-confirm-red").click();
    await expect(page).toHaveURL(/\/$/);
    await expect(page.locator(".eval-empty")).toBeVisible();
    await expect(page.locator(".s-chip")).toHaveCount(0);
    // The running page keeps its zoom until it is reloaded.
    await expect(page.locator(".main")).toHaveCSS("zoom", "1.075");
    const keys = await page.evaluate(() => Object.keys(window.localStorage).sort());
    expect(keys).toEqual(["brivel_batches", "brivel_evals", "brivel_favorites", "bv-updater-mock-ready"]);

    // A new evaluation starts the ids again and brings no earlier record back.
    await page.locator(".topbar-actions .btn-primary").click();
    await expect(page).toHaveURL(/\/evaluation\/E00001$/);
    const evals = (await storedItem(page, "brivel_evals")) as { id: string }[];
    expect(evals.map((e) => e.id)).toEqual(["E00001"]);
    expect(await storedItem(page, "brivel_batches")).toEqual([]);
  });
});

test.describe("about", () => {
  test.use({ storedItems: welcomeSeen });

  test("shows the version, and a check says that the preview has no updater", async ({ page }) => {
    await page.goto("/settings");
    await openSection(page, "about");
    // The browser preview has no shell to tell the version.
    await expect(page.locator(".set-about-ver")).toHaveText("版本 v0.1.0");
    const check = page.locator(".set-row").first().locator(".set-btn-outline");
    await expect(check).toHaveText("立即检查");
    await check.click();
    await expect(rowDesc(page, 0)).toHaveText("检查失败：updater plugin unavailable");
  });
});

const screenshotStore = {
  ...welcomeSeen,
  brivel_profile: { name: "王小明", company: "澜溪科技", email: "xiaoming@example.com" },
  brivel_evals: [storedEval({ id: "E00001", chipLabel: "后", name: "后端工程师" })],
  brivel_batches: [storedBatch("B00001", "E00001", { candidates: [storedCandidate("张伟", 88)] })],
};

for (const locale of ["zh-CN", "en"] as const) {
  test.describe(`screenshots in ${locale}`, () => {
    test.use({ storedItems: { ...screenshotStore, brivel_prefs: { fontSize: 0, locale } } });

    test("every section at the default size, and the confirmation at the minimum size", async ({ page }) => {
      await page.goto("/settings");
      for (const key of ["profile", "appearance", "data", "about"]) {
        await openSection(page, key);
        await saveScreenshot(page, `settings-${key}-${locale}-1100x640`);
      }
      await page.setViewportSize({ width: 900, height: 560 });
      await openSection(page, "data");
      await page.locator(".set-btn-danger").click();
      await expect(page.locator(".set-modal-overlay")).toBeVisible();
      await saveScreenshot(page, `settings-clear-${locale}-900x560`);
    });
  });
}
