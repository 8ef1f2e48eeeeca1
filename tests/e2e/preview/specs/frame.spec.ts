import type { Page } from "@playwright/test";
import { expect, storedItem, test, welcomeSeen, type ServicePost } from "../fixtures";
import { storedBatch, storedCandidate, storedEval, storedFavorite } from "../records";

/**
 * The crash reports the page sent before one it is made to send now. The page posts its reports
 * one at a time, in order, so once this one has arrived every earlier report has too.
 */
async function reportsBeforeMarker(page: Page, posts: ServicePost[]): Promise<ServicePost[]> {
  await page.evaluate(() => window.dispatchEvent(new ErrorEvent("error", { message: "e2e marker", error: new Error("e2e marker") })));
  const isMarker = (post: ServicePost) => (post.body as { error_message?: unknown }).error_message === "e2e marker";
  const reports = () => posts.filter((post) => post.path === "/api/crash-reports");
  await expect.poll(() => reports().some(isMarker)).toBe(true);
  return reports().slice(0, reports().findIndex(isMarker));
}

test.describe("first start", () => {
  test("shows the home page in simplified Chinese under the welcome card, which never returns", async ({ page }) => {
    await page.goto("/");
    await expect(page.locator("html")).toHaveAttribute("lang", "zh-CN");
    await expect(page.locator(".topbar-title")).toHaveText("全部评测");
    await expect(page.locator(".s-chip")).toHaveCount(0);
    const card = page.locator(".onb-card");
    await expect(card).toBeVisible();
    await expect(card.locator(".onb-title")).toHaveText("欢迎使用澜溪选人");

    // Escape and clicks beside the card do not dismiss it.
    await page.keyboard.press("Escape");
    await page.mouse.click(20, 600);
    await expect(card).toBeVisible();

    await card.locator(".onb-cta").click();
    await expect(card).toBeHidden();
    expect(await storedItem(page, "brivel_onboarding_seen")).toBe(1);

    await page.reload();
    await expect(page.locator(".topbar-title")).toHaveText("全部评测");
    await expect(page.locator(".onb-overlay")).toHaveCount(0);
  });
});

test.describe("the page", () => {
  test("loads its fonts without blocking, then the client, its preloads and the style sheet", async ({ request }) => {
    const html = await (await request.get("/")).text();
    const head = [...html.matchAll(/<(meta|link|title|script)\b[^>]*>/g)].map((m) => m[0]);
    expect(head.map((tag) => /^<(\w+)/.exec(tag)![1])).toEqual(
      ["meta", "link", "meta", "link", "title", "script", "link", "link", "link", "link"],
    );
    const fonts = head[3]!.replaceAll("&amp;", "&");
    expect(fonts).toContain('media="print"');
    expect(fonts).toMatch(/family=Geist:wght@400;500;600;700&family=Inter:wght@400;500;600&display=swap/);
    expect(head[5]).toMatch(/type="module" crossorigin src="\/assets\/index-/);
    expect(head.slice(6, 9).map((tag) => /assets\/([a-z]+)-/.exec(tag)![1])).toEqual(["chunk", "store", "core"]);
    expect(head[9]).toMatch(/rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css"/);
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
  });
});

test.describe("chips", () => {
  test.use({ storedItems: welcomeSeen });

  test("creating an evaluation from home opens its page and adds its chip", async ({ page }) => {
    await page.goto("/");
    await page.locator(".topbar-actions .btn-primary").click();
    await expect(page).toHaveURL(/\/evaluation\/E00001$/);
    const chip = page.locator('.s-chip[data-eval-id="E00001"]');
    await expect(chip).toHaveText("新");
    await expect(chip).toHaveClass(/active/);
    await expect(page.locator(".sidebar .s-icon.active")).toHaveCount(0);
  });

  test("closing the open evaluation's chip goes home; closing another stays; closed stays closed", async ({ page }) => {
    await page.goto("/");
    const create = page.locator(".topbar-actions .btn-primary");
    await create.click();
    await page.locator(".sidebar .s-icon").first().click();
    await create.click();
    await expect(page).toHaveURL(/\/evaluation\/E00002$/);

    const first = page.locator('.s-chip[data-eval-id="E00001"]');
    await first.hover();
    await first.locator(".chip-close").click();
    await expect(first).toHaveCount(0);
    await expect(page).toHaveURL(/\/evaluation\/E00002$/);

    const second = page.locator('.s-chip[data-eval-id="E00002"]');
    await second.hover();
    await second.locator(".chip-close").click();
    await expect(page).toHaveURL(/\/$/);
    expect(await storedItem(page, "brivel_sidebar_closed")).toEqual(["E00001", "E00002"]);

    // Opening a closed evaluation from home does not bring its chip back, nor does a reload.
    await page.locator('.eval-row[data-eval-id="E00001"]').click();
    await expect(page).toHaveURL(/\/evaluation\/E00001$/);
    await page.reload();
    await expect(page.locator(".s-chip")).toHaveCount(0);
  });

  test("closing the last chip on the settings page goes home", async ({ page }) => {
    await page.goto("/");
    await page.locator(".topbar-actions .btn-primary").click();
    await page.getByRole("link", { name: "设置" }).click();
    await expect(page).toHaveURL(/\/settings$/);
    await expect(page.getByRole("link", { name: "设置" })).toHaveClass(/active/);
    const chip = page.locator(".s-chip");
    await chip.hover();
    await chip.locator(".chip-close").click();
    await expect(page).toHaveURL(/\/$/);
  });
});

test.describe("a deleted evaluation", () => {
  test.use({
    storedItems: {
      ...welcomeSeen,
      brivel_evals: [storedEval({ id: "E00001", chipLabel: "后", name: "后端工程师" })],
      brivel_batches: [storedBatch("B00001", "E00001", { resumeCount: 3 })],
    },
  });

  test("keeps its chip, dimmed, with the deleted word in its tooltip after 800 ms", async ({ page }) => {
    await page.goto("/");
    const chip = page.locator('.s-chip[data-eval-id="E00001"]');
    await expect(chip).toHaveCSS("opacity", "1");

    await page.locator(".act-btn").click();
    await page.locator(".btn-del").click();
    await expect(page.locator('.section-header[data-section="deleted"]')).toBeVisible();
    await expect(chip).toHaveCSS("opacity", "0.55");

    // The page's clock is held from here, so that "less than 800 ms" is the page's own time.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1_000);
    await chip.hover();
    const tooltip = page.locator(".s-tooltip-float");
    await page.clock.runFor(500);
    await expect(tooltip).toHaveCount(0);
    await page.clock.runFor(300);
    await expect(tooltip).toHaveText("后端工程师  · 已删除");
    const [chipBox, tipBox] = [await chip.boundingBox(), await tooltip.boundingBox()];
    expect(tipBox!.x - (chipBox!.x + chipBox!.width)).toBeCloseTo(10, 0);
    expect(tipBox!.y + tipBox!.height / 2).toBeCloseTo(chipBox!.y + chipBox!.height / 2, 0);

    await page.mouse.move(600, 300);
    await expect(tooltip).toHaveCount(0);
  });
});

test.describe("the reload key", () => {
  for (const [status, refused] of [
    ["running", true],
    ["paused", false],
  ] as const) {
    test.describe(`with a ${status} batch`, () => {
      test.use({
        storedItems: {
          ...welcomeSeen,
          brivel_evals: [storedEval({ id: "E00001" })],
          // Deleted, and still counted while it runs.
          brivel_batches: [storedBatch("B00001", "E00001", { status, deleted: true })],
        },
      });

      test(refused ? "refuses the unload" : "reloads the page", async ({ page }) => {
        await page.goto("/");
        await page.evaluate(() => ((window as { marker?: number }).marker = 1));
        let askedToLeave = false;
        page.on("dialog", (dialog) => {
          askedToLeave = dialog.type() === "beforeunload";
          void dialog.dismiss();
        });
        // Upper-case R is not the reload key: a listener after the page's own sees the key
        // event as the page left it.
        await page.evaluate(() => {
          const seen: [string, boolean][] = ((window as { keysSeen?: [string, boolean][] }).keysSeen = []);
          window.addEventListener("keydown", (event) => seen.push([event.key, event.defaultPrevented]));
        });
        await page.keyboard.press("Control+Shift+R");
        await expect.poll(() => page.evaluate(() => (window as { keysSeen?: [string, boolean][] }).keysSeen)).toContainEqual(["R", false]);
        expect(await page.evaluate(() => (window as { marker?: number }).marker)).toBe(1);

        if (refused) {
          const dismissed = page.waitForEvent("dialog").then((dialog) => dialog.type());
          await page.keyboard.press("Control+r");
          expect(await dismissed).toBe("beforeunload");
          await expect.poll(() => askedToLeave).toBe(true);
          expect(await page.evaluate(() => (window as { marker?: number }).marker)).toBe(1);
        } else {
          await Promise.all([page.waitForEvent("load"), page.keyboard.press("Control+r")]);
          expect(await page.evaluate(() => (window as { marker?: number }).marker)).toBeUndefined();
          expect(askedToLeave).toBe(false);
        }
      });
    });
  }
});

test.describe("links to the application's pages", () => {
  test.use({
    storedItems: {
      ...welcomeSeen,
      brivel_evals: [storedEval({ id: "E00001", name: "后端工程师" })],
      brivel_batches: [
        storedBatch("B00003", "E00001", { deleted: true, deletedAt: "2026-12-01T10:00:00.000Z" }),
        storedBatch("B00002", "E00001", { status: "running", endStr: "" }),
        storedBatch("B00001", "E00001", { candidates: [storedCandidate("李娜", 81)] }),
      ],
      brivel_favorites: [storedFavorite("李娜")],
    },
  });

  // A drag that starts on a link carries its address, and the web view loads an address dropped
  // on the window as a new page: a reload, which ends the runs of the page's batches. So no link
  // of the application starts a drag, and none can be dropped.
  const screens: [name: string, path: string, prepare: (page: Page) => Promise<unknown>, links: string[]][] = [
    ["the sidebar", "/", async () => {}, ["/", "/favorites", "/settings"]],
    ["an evaluation's batches", "/evaluation/E00001", async (page) => {
      await page.getByRole("tab", { name: "批次记录" }).click();
      await page.locator(".deleted-batches .section-header").click();
    }, ["/", "/batch/B00002?evalId=E00001", "/batch/B00003?evalId=E00001"]],
    ["a batch's breadcrumbs", "/batch/B00001", async () => {}, ["/", "/evaluation/E00001"]],
    ["the favourites with the drawer", "/favorites", (page) => page.locator(".fav-row").click(), ["/evaluation/E00001", "/batch/B00001"]],
  ];

  for (const [name, path, prepare, links] of screens) {
    test(`${name}: none starts a drag`, async ({ page }) => {
      await page.goto(path);
      await expect(page.locator(".topbar")).toBeVisible();
      await prepare(page);
      await page.evaluate(() => {
        const drags: string[] = ((window as { drags?: string[] }).drags = []);
        document.addEventListener("dragstart", (event) => drags.push((event.target as Element).outerHTML.slice(0, 120)));
        // The click that ends each gesture away from its link is kept from the page, so that
        // the page stays as prepared (an open drawer closes on a click beside it).
        window.addEventListener("click", (event) => event.stopPropagation(), true);
      });
      const shown = page.locator("main a[href]:visible, .sidebar a[href]:visible");
      const hrefs = await shown.evaluateAll((anchors) => anchors.map((anchor) => anchor.getAttribute("href")));
      for (const href of links) expect(hrefs).toContain(href);

      for (let i = 0; i < hrefs.length; i += 1) {
        const box = (await shown.nth(i).boundingBox())!;
        const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x + 60, y + 40, { steps: 6 });
        await page.mouse.move(520, 320, { steps: 6 });
        await page.mouse.up();
      }
      expect(await page.evaluate(() => (window as { drags?: string[] }).drags)).toEqual([]);
    });
  }
});

test.describe("a stored evaluation whose fields have the wrong type", () => {
  test.use({
    storedItems: {
      ...welcomeSeen,
      brivel_evals: [storedEval({ id: "E00001", name: { broken: true }, note: ["n"], prefs: "Go" })],
    },
  });

  test("shows without the wrong fields: the home page shows it unnamed and nothing is reported", async ({ page, servicePosts }) => {
    await page.goto("/");
    await expect(page.locator('.eval-row[data-eval-id="E00001"] .eval-name')).toHaveText("未命名评测");
    await expect(page.locator('.s-chip[data-eval-id="E00001"]')).toBeVisible();
    expect(await reportsBeforeMarker(page, servicePosts)).toHaveLength(0);
  });
});

test.describe("a view that throws while rendering", () => {
  test.use({ storedItems: { ...welcomeSeen, brivel_prefs: { fontSize: 0, locale: "en" } } });

  test("shows the crash page in Chinese and sends exactly one report", async ({ page, servicePosts }) => {
    // Stored records can no longer break a view, so the fault is put into rendering itself:
    // the icons of the frame are the first SVG elements the page creates.
    await page.addInitScript(() => {
      const create = Document.prototype.createElementNS;
      Document.prototype.createElementNS = function (this: Document, ...args: Parameters<typeof create>) {
        if (args[1] === "svg") throw new Error("injected render failure");
        return create.apply(this, args);
      } as typeof create;
    });
    await page.goto("/");
    await expect(page.getByText("应用遇到了问题")).toBeVisible();
    await expect(page.getByText("错误已自动上报。请尝试重新启动应用。")).toBeVisible();
    await expect(page.getByRole("button", { name: "重新加载" })).toBeVisible();
    await expect(page.locator("pre")).toContainText("injected render failure");
    await expect(page.locator(".sidebar")).toHaveCount(0);

    const reports = await reportsBeforeMarker(page, servicePosts);
    expect(reports).toHaveLength(1);
    const report = reports[0]!.body as Record<string, unknown>;
    expect(report).toMatchObject({ source: "web-client", error_type: "Error", metadata: null });
    expect(report.stack_trace).toContain("\n\nComponent stack:");
  });
});

test.describe("the stored language", () => {
  test.use({ storedItems: { ...welcomeSeen, brivel_prefs: { fontSize: 0, locale: "en" } } });

  test("shows the English home page in the same page language", async ({ page }) => {
    await page.goto("/");
    await expect(page.locator(".topbar-title")).toHaveText("All Evaluations");
    await expect(page.locator("html")).toHaveAttribute("lang", "zh-CN");
  });
});

test.describe("the stored text size", () => {
  test.use({ storedItems: { ...welcomeSeen, brivel_prefs: { fontSize: 2 } } });

  test("zooms the main area only", async ({ page }) => {
    await page.goto("/");
    await expect(page.locator(".main")).toHaveCSS("zoom", "1.15");
    await expect(page.locator(".sidebar")).toHaveCSS("zoom", "1");
  });
});

test.describe("a path that matches no route", () => {
  test.use({ storedItems: welcomeSeen });

  // Routes match exactly: another letter case or a trailing slash is another path.
  for (const path of ["/no/such/page", "/Settings", "/favorites/", "/evaluation/E00001/"]) {
    test(`${path} shows the sidebar with nothing marked and an empty main area`, async ({ page }) => {
      await page.goto(path);
      await expect(page.locator(".sidebar")).toBeVisible();
      await expect(page.locator(".sidebar .active")).toHaveCount(0);
      await expect(page.locator(".main")).toBeEmpty();
    });
  }
});
