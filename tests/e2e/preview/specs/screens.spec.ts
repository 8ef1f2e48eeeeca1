// Details of the screens that only a real browser lays out and drives: the tab underline's first
// show, the sticky layers of an aborted batch's result list, the text-size preview inside the
// zoomed main area, the favourites drawer's handle, and dialogs closed from their backdrop.
import type { Page } from "@playwright/test";
import { expect, saveScreenshot, test, welcomeSeen } from "../fixtures";
import { storedBatch, storedCandidate, storedEval, storedFavorite } from "../records";

const evaluation = storedEval({
  id: "E00001",
  name: "后端工程师",
  jd: "负责核心交易系统",
  folderPath: "/resumes",
  resumeCount: 2,
  files: ["张伟", "李娜"].map((name) => ({ name: `${name}.pdf`, path: `/resumes/${name}.pdf`, size: 82_416, charEstimate: 10_000 })),
});

// Enough candidates to scroll the list under its sticky banner and section headers.
const candidates = Array.from({ length: 24 }, (_, i) => storedCandidate(`候选人${String(i + 1).padStart(2, "0")}`, 90 - i));
const abortedBatch = storedBatch("B00001", "E00001", { status: "aborted", resumeCount: 30, total: 30, progress: 24, candidates });

test.describe("the tab underline", () => {
  test.use({ storedItems: { ...welcomeSeen, brivel_evals: [evaluation] } });

  test("shows under the active tab at once on first show, and slides only when the tab changes", async ({ page }) => {
    // Every transition the underline starts, from the page's first script on.
    await page.addInitScript(() => {
      const runs: string[] = [];
      Object.assign(window, { underlineRuns: runs });
      document.addEventListener(
        "transitionrun",
        (event) => {
          if ((event.target as Element).classList.contains("bv-tab-underline")) runs.push(event.propertyName);
        },
        true,
      );
    });
    const runs = () => page.evaluate(() => (window as unknown as { underlineRuns: string[] }).underlineRuns);
    await page.goto("/evaluation/E00001");
    const underline = page.locator(".bv-tab-underline");
    await expect(underline).toHaveCSS("opacity", "1");
    const place = () =>
      underline.evaluate((line) => {
        const tab = line.parentElement!.querySelector<HTMLElement>(".bv-tab.active")!;
        return [line.offsetLeft - tab.offsetLeft, line.offsetWidth - tab.offsetWidth];
      });
    expect(await place()).toEqual([0, 0]);
    // No slide in from the row's left edge.
    expect(await runs()).toEqual([]);

    await page.locator(".bv-tab").nth(1).click();
    await expect.poll(runs).toContain("left");
  });
});

test.describe("an aborted batch's result list", () => {
  test.use({ storedItems: { ...welcomeSeen, brivel_evals: [evaluation], brivel_batches: [abortedBatch] } });

  test("keeps its banner in view, with the section header sticking below it", async ({ page }) => {
    await page.goto("/batch/B00001");
    const list = page.locator(".candidate-list");
    const banner = page.locator(".aborted-banner");
    const header = page.locator(".accordion-header").first();
    await expect(banner).toBeVisible();
    await list.evaluate((element) => element.scrollTo(0, 600));
    await expect.poll(() => list.evaluate((element) => element.scrollTop)).toBeGreaterThan(0);

    const [listBox, bannerBox, headerBox] = await Promise.all([list.boundingBox(), banner.boundingBox(), header.boundingBox()]);
    expect(bannerBox!.y).toBeCloseTo(listBox!.y, 0);
    expect(headerBox!.y).toBeCloseTo(bannerBox!.y + bannerBox!.height, 0);
    // Nothing lies over the banner's text.
    const text = page.locator(".aborted-banner span");
    const textBox = (await text.boundingBox())!;
    const onTop = await page.evaluate(([x, y]) => document.elementFromPoint(x!, y!)?.closest(".aborted-banner") !== null, [
      textBox.x + 4,
      textBox.y + textBox.height / 2,
    ]);
    expect(onTop).toBe(true);
    await saveScreenshot(page, "batch-aborted-scrolled");
  });
});

test.describe("the text-size preview", () => {
  /** The preview title's drawn height with the slider at the level, on a page whose stored size is the given one. */
  async function previewHeight(page: Page, stored: number, chosen: number): Promise<number> {
    await page.evaluate((size) => window.localStorage.setItem("brivel_prefs", JSON.stringify({ fontSize: size })), stored);
    await page.goto("/settings");
    await page.locator('.set-nav-item[data-item="appearance"]').click();
    await page.locator(".set-font-range").fill(String(chosen));
    await expect(page.locator(".set-font-pt")).toHaveText(`${14 + chosen} pt`);
    return (await page.locator(".set-fp-title").boundingBox())!.height;
  }

  test.use({ storedItems: welcomeSeen });

  test("shows the chosen level's size whatever the saved level", async ({ page }) => {
    await page.goto("/");
    const fromDefault = await previewHeight(page, 0, 2);
    const fromLargest = await previewHeight(page, 2, 2);
    await expect(page.locator(".main")).toHaveCSS("zoom", "1.15");
    expect(fromLargest).toBeCloseTo(fromDefault, 0);
    const defaultFromLargest = await previewHeight(page, 2, 0);
    const defaultFromDefault = await previewHeight(page, 0, 0);
    expect(defaultFromLargest).toBeCloseTo(defaultFromDefault, 0);

    // Saving a new level keeps the preview at the chosen size.
    await previewHeight(page, 0, 2);
    await page.locator(".set-font-save-row .set-btn-primary").click();
    await expect(page.locator(".main")).toHaveCSS("zoom", "1.15");
    expect((await page.locator(".set-fp-title").boundingBox())!.height).toBeCloseTo(fromDefault, 0);
  });
});

test.describe("the favourites drawer", () => {
  const favorite = storedFavorite("张伟", { scores: { hardTotal: 40, softTotal: 41, dimensions: [] } });
  test.use({ storedItems: { ...welcomeSeen, brivel_favorites: [favorite] } });

  test("has a 5 px handle, and a favourite saved without a total shows it missing", async ({ page }) => {
    await page.goto("/favorites");
    await expect(page.locator(".fav-row .fav-col-score")).toHaveText("--");
    await page.locator(".fav-row").click();
    await expect(page.locator(".fav-drawer")).toHaveClass(/open/);
    await expect(page.locator(".fav-drawer-resize-handle")).toHaveCSS("width", "5px");
    await expect(page.locator(".drawer-resize-handle")).toHaveCount(0);
    await expect(page.locator(".fav-drawer-score-row")).toHaveText("--/ 100");
  });
});

test.describe("a dialog's backdrop", () => {
  test.use({ storedItems: { ...welcomeSeen, brivel_evals: [evaluation], brivel_batches: [abortedBatch] } });

  /** Presses the mouse at one point and releases it at another. */
  async function pressAndRelease(page: Page, from: { x: number; y: number }, to: { x: number; y: number }) {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
  }

  test("closes a dialog only when both the press and the release are on it", async ({ page }) => {
    await page.goto("/evaluation/E00001");
    const backdrop = { x: 20, y: 20 };
    const dialogs = [
      { open: () => page.locator(".topbar-actions .btn-primary").click(), box: page.locator(".launch-modal") },
      {
        open: async () => {
          await page.locator(".bv-tab").nth(1).click();
          await page.locator(".batch-item").first().hover();
          await page.locator(".batch-delete-btn").first().click();
        },
        box: page.locator(".modal-box"),
      },
    ];
    for (const { open, box } of dialogs) {
      await open();
      await expect(box).toBeVisible();
      const inside = (await box.boundingBox())!;
      const centre = { x: inside.x + inside.width / 2, y: inside.y + 30 };
      await pressAndRelease(page, backdrop, centre);
      await expect(box).toBeVisible();
      await pressAndRelease(page, centre, backdrop);
      await expect(box).toBeVisible();
      await pressAndRelease(page, backdrop, { x: backdrop.x + 2, y: backdrop.y });
      await expect(box).toHaveCount(0);
    }
  });
});
