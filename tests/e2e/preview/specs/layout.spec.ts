// Geometry of the screens at the largest text size, where the main area is zoomed, and at the
// smallest window: pointer gestures that follow the pointer in the zoomed area, and long names,
// long paths, long lists and every language's labels that keep their places.
import type { Locator, Page } from "@playwright/test";
import { expect as baseExpect, boxOf, saveScreenshot, storedItem, test, welcomeSeen, type Box } from "../fixtures";
import { storedBatch, storedCandidate, storedEval, storedFavorite } from "../records";

// Generous bounds: these checks load several pages each and must hold on a busy machine.
test.describe.configure({ timeout: 120_000 });
const expect = baseExpect.configure({ timeout: 30_000 });

/** The zoom of the largest text size. */
const zoom = 1.15;
const largestText = { brivel_prefs: { fontSize: 2 } };
const smallestWindow = { width: 900, height: 560 };
const locales = ["zh-CN", "zh-TW", "en"] as const;

/**
 * How many lines the element's text takes. Runs of Latin and Chinese letters on one line have
 * boxes of different heights, so lines are told apart by boxes that do not overlap vertically.
 */
function lineCount(locator: Locator): Promise<number> {
  return locator.evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const boxes = [...range.getClientRects()].filter((box) => box.width > 0).sort((a, b) => a.top - b.top);
    let lines = 0;
    let bottom = -Infinity;
    for (const box of boxes) {
      if (box.top >= bottom - 2) {
        lines += 1;
        bottom = box.bottom;
      } else bottom = Math.max(bottom, box.bottom);
    }
    return lines;
  });
}

/** The text is cut: it is wider than its box. */
function isCut(locator: Locator): Promise<boolean> {
  return locator.evaluate((element) => element.scrollWidth > element.clientWidth);
}

/** Each element's text is whole: on one line and not cut. */
async function expectWhole(locators: Locator[], what: string): Promise<void> {
  for (const locator of locators) {
    await expect(locator.first(), `${what} is shown`).toBeVisible();
    for (const element of await locator.all()) {
      const text = await element.textContent();
      expect(await lineCount(element), `${what} "${text}" takes one line`).toBe(1);
      expect(await isCut(element), `${what} "${text}" is not cut`).toBe(false);
    }
  }
}

/** The element shows a single line cut with an ellipsis. */
async function expectEllipsis(locator: Locator): Promise<void> {
  await expect(locator).toHaveCSS("text-overflow", "ellipsis");
  await expect(locator).toHaveCSS("white-space", "nowrap");
  expect(await isCut(locator)).toBe(true);
}

/** The topmost element at the centre of the locator's box is the locator's element or inside it. */
async function expectOnTop(page: Page, locator: Locator): Promise<void> {
  const box = await boxOf(locator);
  const handle = await locator.elementHandle();
  const onTop = await page.evaluate(
    ([x, y, element]) => {
      const hit = document.elementFromPoint(x as number, y as number);
      return hit !== null && (element as Element).contains(hit);
    },
    [box.x + box.width / 2, box.y + box.height / 2, handle] as const,
  );
  expect(onTop, "the element is in view and not covered").toBe(true);
}

const folder = "/Users/recruiter/Documents/招聘资料/2026 春季校园招聘/高级前端开发工程师/北京与上海/第一轮简历筛选/待评估";
const files = Array.from({ length: 40 }, (_, i) => {
  const name = `候选人${String(i + 1).padStart(2, "0")}_高级前端开发工程师_五年经验.pdf`;
  return { name, path: `/resumes/${name}`, size: 82_416, charEstimate: 10_000 };
});
const longName = "2026 春季校园招聘 · 高级前端开发工程师（北京 / 上海，React 方向）";
const linked = { jd: "负责 Web 前端开发", folderPath: folder, resumeCount: files.length, files };
const redlines = ["红线甲", "红线乙", "红线丙", "红线丁", "红线戊", "红线己"];

const candidates = [storedCandidate("张伟", 88), storedCandidate("李娜", 81)];
const batch = storedBatch("B00001", "E00001", { resumeCount: 2, total: 2, progress: 2, candidates });
const favorite = storedFavorite("张伟", {
  scores: { hardTotal: 86, softTotal: 83, total: 88, dimensions: [] },
  fileSize: 82_416,
  charCount: 10_000,
});

test.describe("pointer gestures at the largest text size", () => {
  test.use({
    storedItems: {
      ...welcomeSeen,
      ...largestText,
      brivel_evals: [storedEval({ id: "E00001", name: "排序", redlines, ...linked })],
      brivel_batches: [batch],
    },
  });

  test("dragging red line A onto C: the copy follows the pointer, rows move one row, A drops into C's slot", async ({ page }) => {
    await page.goto("/evaluation/E00001");
    await expect(page.locator(".main")).toHaveCSS("zoom", String(zoom));
    const rows = page.locator(".redline-row");
    await rows.first().scrollIntoViewIfNeeded();
    const before = await Promise.all([0, 1, 2, 3].map((i) => boxOf(rows.nth(i))));
    const pitch = before[1]!.y - before[0]!.y;
    // One row of the zoomed page: 36 px and the 8 px gap, zoomed.
    expect(pitch).toBeCloseTo(44 * zoom, 0);

    const grip = await boxOf(rows.first().locator(".redline-drag"));
    const press = { x: grip.x + grip.width / 2, y: grip.y + grip.height / 2 };
    const target = { x: press.x + 30, y: before[2]!.y + before[2]!.height / 2 };
    await page.mouse.move(press.x, press.y);
    await page.mouse.down();
    await page.mouse.move(target.x, target.y, { steps: 6 });

    // The floating copy keeps the pointer where it was pressed inside the row, at the row's size.
    const ghost = page.locator(".drag-ghost-redline");
    await expect(ghost.locator(".drag-ghost-text")).toHaveText("红线甲");
    // The page draws each move a little later than the pointer gets there.
    await expect.poll(async () => (await boxOf(ghost)).y - target.y).toBeCloseTo(before[0]!.y - press.y, 0);
    const copy = await boxOf(ghost);
    expect(copy.x - target.x).toBeCloseTo(before[0]!.x - press.x, 0);
    expect(copy.width).toBeCloseTo(before[0]!.width, 0);
    // B and C each move up by one row; D stays.
    await expect.poll(async () => (await boxOf(rows.nth(1))).y).toBeCloseTo(before[0]!.y, 0);
    await expect.poll(async () => (await boxOf(rows.nth(2))).y).toBeCloseTo(before[1]!.y, 0);
    expect((await boxOf(rows.nth(3))).y).toBeCloseTo(before[3]!.y, 0);

    await page.mouse.up();
    await expect(ghost).toHaveCount(0);
    const stored = (await storedItem(page, "brivel_evals")) as { redlines: string[] }[];
    expect(stored[0]!.redlines).toEqual(["红线乙", "红线丙", "红线甲", "红线丁", "红线戊", "红线己"]);
  });

  test("the result drawer's edge follows the pointer: a 100 px drag widens it by 100 px", async ({ page }) => {
    await page.goto("/batch/B00001");
    await expect(page.locator(".main")).toHaveCSS("zoom", String(zoom));
    await page.locator(".candidate-row", { hasText: "张伟" }).click();
    const drawer = page.locator(".result-drawer");
    await expect(drawer).toHaveClass(/open/);
    // The slide in must be over before the edge is measured.
    const right = (box: Box) => box.x + box.width;
    const areaRight = right(await boxOf(page.locator(".results-area")));
    await expect.poll(async () => right(await boxOf(drawer))).toBeCloseTo(areaRight, 0);
    const start = await boxOf(drawer);
    const handle = await boxOf(page.locator(".drawer-resize-handle"));
    const from = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x - 100, from.y, { steps: 10 });
    await page.mouse.up();
    await expect.poll(async () => (await boxOf(drawer)).width - start.width).toBeCloseTo(100, 0);
    expect((await boxOf(drawer)).x - start.x).toBeCloseTo(-100, 0);
  });

  test("the launch dialog's file-name tip stands above the name's own row, at its left edge", async ({ page }) => {
    await page.goto("/evaluation/E00001");
    await expect(page.locator(".main")).toHaveCSS("zoom", String(zoom));
    await page.locator(".topbar-actions .btn-primary").click();
    // The dialog lists what the preview's folder holds when it is read: its six sample files.
    const row = page.locator(".pdf-item").nth(2);
    const name = row.locator(".pdf-name");
    await name.hover();
    const tip = page.locator("#pdf-tip");
    await expect(tip).toHaveClass(/show/);
    await expect(tip).toHaveText("王芳_Android_7年.pdf");
    const [tipBox, nameBox, rowBox] = await Promise.all([boxOf(tip), boxOf(name), boxOf(row)]);
    expect(tipBox.x).toBeCloseTo(nameBox.x, 0);
    // 32 px of the zoomed page above the name's top.
    expect(nameBox.y - tipBox.y).toBeCloseTo(32 * zoom, 0);
    expect(tipBox.y + tipBox.height).toBeLessThanOrEqual(rowBox.y + 0.5);
  });
});

test.describe("long texts at the smallest window and the largest text size", () => {
  test.use({
    viewport: smallestWindow,
    storedItems: {
      ...welcomeSeen,
      ...largestText,
      brivel_evals: [storedEval({ id: "E00001", name: longName, ...linked }), storedEval({ id: "E00002", name: "短名" })],
      brivel_batches: [batch],
    },
  });

  test("the information bar stays one line: the name gives way, badges and meta items stay whole", async ({ page }) => {
    const bar = page.locator(".eval-info-bar");
    await page.goto("/evaluation/E00002");
    await expect(page.locator(".eval-title")).toHaveText("短名");
    const oneLine = (await boxOf(bar)).height;

    await page.goto("/evaluation/E00001");
    await expect(page.locator(".eval-title")).toHaveText(longName);
    await expect(page.locator(".main")).toHaveCSS("zoom", String(zoom));
    expect((await boxOf(bar)).height).toBeCloseTo(oneLine, 0);
    await expectEllipsis(page.locator(".eval-title"));
    await expectWhole([bar.locator(".id-badge"), bar.locator(".eval-status-badge"), bar.locator(".eval-meta-item")], "the information bar's item");
    await expect(bar.locator(".eval-meta-item")).toHaveText(["2 份简历", "1 次批次", "2026-12-01"]);
    expect((await boxOf(bar.locator(".eval-color-dot"))).width).toBeCloseTo(10 * zoom, 0);
    // Everything stays inside the bar.
    const barBox = await boxOf(bar);
    for (const item of await bar.locator(":scope > *").all()) {
      const box = await boxOf(item);
      expect(box.x + box.width).toBeLessThanOrEqual(barBox.x + barBox.width);
      expect(box.y).toBeGreaterThanOrEqual(barBox.y);
      expect(box.y + box.height).toBeLessThanOrEqual(barBox.y + barBox.height);
    }

    // The linked folder's path is cut before the change button.
    const path = page.locator(".folder-path");
    await path.scrollIntoViewIfNeeded();
    await expect(path).toHaveText(folder);
    await expectEllipsis(path);
    const [pathBox, button] = await Promise.all([boxOf(path), boxOf(page.locator(".change-btn"))]);
    expect(pathBox.x + pathBox.width).toBeLessThanOrEqual(button.x);
    await saveScreenshot(page, "layout-long-name");
  });

  test("the launch dialog with more files than fit the window: its list scrolls, title and start button stay in view", async ({ page }) => {
    await page.goto("/evaluation/E00001");
    await page.locator(".topbar-actions .btn-primary").click();
    const dialog = page.locator(".launch-modal");
    // The dialog reads the folder afresh: the preview's folder holds six sample files, more than
    // the smallest window shows at the largest text size.
    await expect(page.locator(".pdf-item")).toHaveCount(6);
    const box = await boxOf(dialog);
    expect(box.height).toBeLessThanOrEqual(Math.min(600 * zoom, smallestWindow.height - 48) + 0.5);
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.y + box.height).toBeLessThanOrEqual(smallestWindow.height);
    // And at most the window's width less 48 px.
    expect(box.x).toBeGreaterThanOrEqual(24);
    expect(box.x + box.width).toBeLessThanOrEqual(smallestWindow.width - 24);
    await expectOnTop(page, page.locator(".launch-title"));
    await expectOnTop(page, page.locator(".btn-launch-go"));
    const list = page.locator(".pdf-list");
    expect(await list.evaluate((element) => element.scrollHeight > element.clientHeight)).toBe(true);
    await saveScreenshot(page, "layout-launch-scrolls");
  });
});

test.describe("every language's labels in their columns", () => {
  test.use({ viewport: smallestWindow });

  for (const locale of locales) {
    test.describe(locale, () => {
      test.use({
        storedItems: {
          ...welcomeSeen,
          brivel_prefs: { fontSize: 2, locale },
          brivel_evals: [storedEval({ id: "E00001", name: "后端工程师", ...linked })],
          brivel_batches: [batch],
          brivel_favorites: [favorite],
        },
      });

      test("fit on one line, and the optional marker keeps apart from its label", async ({ page }) => {
        await page.goto("/evaluation/E00001");
        await expectWhole([page.locator(".field-label")], "the field label");
        // Every field starts at the same place.
        const fieldStarts = await Promise.all((await page.locator(".field-row > :nth-child(2)").all()).map(async (field) => (await boxOf(field)).x));
        expect(new Set(fieldStarts.map(Math.round)).size).toBe(1);
        const gap = await page.locator('label[for="eval-note"]').evaluate((label) => {
          const range = document.createRange();
          range.selectNodeContents(label.firstChild!);
          return label.querySelector(".field-optional")!.getBoundingClientRect().left - range.getBoundingClientRect().right;
        });
        expect(gap).toBeGreaterThanOrEqual(3);

        await page.locator(".topbar-actions .btn-primary").click();
        await expectWhole([page.locator(".pdf-item").first().locator(".pdf-chars"), page.locator(".pdf-item").first().locator(".pdf-size")], "the launch list's figure");

        await page.goto("/batch/B00001");
        await page.locator(".candidate-row").first().click();
        await expect(page.locator(".result-drawer")).toHaveClass(/open/);
        await expectWhole([page.locator(".drawer-sub-label")], "the result drawer's label");
        // One reading of every bar: the drawer's slide moves them together while it lasts.
        const barStarts = await page.locator(".drawer-sub-bar-wrap").evaluateAll((bars) => bars.map((bar) => bar.getBoundingClientRect().x));
        expect(barStarts.length).toBeGreaterThan(1);
        expect(barStarts[0]).toBeCloseTo(barStarts[1]!, 0);

        await page.goto("/favorites");
        await expectWhole([page.locator(".fav-table-hdr > span:not(.fav-col-action)"), page.locator(".fav-row > span:not(.fav-col-action)")], "the favourites table's cell");
        await page.locator(".fav-row .fav-col-name").click();
        await expect(page.locator(".fav-drawer")).toHaveClass(/open/);
        await expectWhole([page.locator(".fav-drawer-sub-label")], "the favourites drawer's label");
      });
    });
  }
});

test.describe("the favourites table", () => {
  test.use({ storedItems: { ...welcomeSeen, brivel_favorites: [favorite] } });

  test("shows its numbers in the figures' font, and its header cells in the interface font", async ({ page }) => {
    await page.goto("/favorites");
    const fontOf = (locator: Locator) => locator.evaluate((element) => getComputedStyle(element).fontFamily);
    const interfaceFont = await fontOf(page.locator(".fav-table-hdr .fav-col-name"));
    const figureFont = await fontOf(page.locator(".fav-row .fav-col-score"));
    expect(figureFont).toContain("monospace");
    for (const column of ["size", "chars", "score"]) {
      expect(await fontOf(page.locator(`.fav-table-hdr .fav-col-${column}`)), `the ${column} header`).toBe(interfaceFont);
      expect(await fontOf(page.locator(`.fav-row .fav-col-${column}`)), `the ${column} value`).toBe(figureFont);
    }
  });
});

test.describe("the breadcrumb at the smallest window and the largest text size", () => {
  const longEnglishName = "2026 Spring Campus Hiring · Senior Front-end Engineer (Beijing / Shanghai, React track)";
  test.use({
    viewport: smallestWindow,
    storedItems: {
      ...welcomeSeen,
      brivel_prefs: { fontSize: 2, locale: "en" },
      brivel_evals: [storedEval({ id: "E00001", name: longEnglishName }), storedEval({ id: "E00002", name: "Backend" })],
      brivel_batches: [storedBatch("B00001", "E00001"), storedBatch("B00002", "E00002")],
    },
  });

  const label = (page: Page, index: number) => page.locator(".crumb-wrap").nth(index).locator(".crumb-link > span, .crumb-current > span");

  for (const { path, long } of [
    { path: "/batch/B00001", long: 1 },
    { path: "/evaluation/E00001", long: 1 },
    { path: "/batch/B00002", long: null },
  ]) {
    test(`on ${path} the short items keep their whole labels${long === null ? "" : " and the long name gives way"}`, async ({ page }) => {
      await page.goto(path);
      await expect(page.locator(".main")).toHaveCSS("zoom", String(zoom));
      const count = await page.locator(".crumb-wrap").count();
      expect(count).toBe(path.startsWith("/batch/") ? 3 : 2);
      await expectWhole([...Array(count).keys()].filter((index) => index !== long).map((index) => label(page, index)), "the breadcrumb's label");
      if (long !== null) {
        await expect(label(page, long)).toContainText(longEnglishName);
        await expectEllipsis(label(page, long));
      }
      // The row stays clear of the actions at its right.
      const [crumbs, actions] = await Promise.all([boxOf(page.locator(".crumb-wrap").last()), boxOf(page.locator(".topbar-actions"))]);
      expect(crumbs.x + crumbs.width).toBeLessThanOrEqual(actions.x);
    });
  }

  test("a label longer than 420 px stops there when the row has room", async ({ page }) => {
    await page.setViewportSize({ width: 1800, height: 640 });
    await page.goto("/evaluation/E00001");
    const current = label(page, 1);
    await expectEllipsis(current);
    expect((await boxOf(current)).width).toBeCloseTo(420 * zoom, 0);
    await expectWhole([label(page, 0)], "the breadcrumb's label");
  });
});

for (const setup of [
  { name: "at the smallest window and the largest text size", viewport: smallestWindow, fontSize: 2 },
  { name: "at the default window and text size", viewport: { width: 1100, height: 640 }, fontSize: 0 },
]) {
  test.describe(`long values in the favourites table ${setup.name}`, () => {
    const longEnglishName = "2026 Spring Campus Hiring · Senior Front-end Engineer (Beijing / Shanghai, React track)";
    const longValues = storedFavorite("Alexandra Konstantinopoulou-Whitfield van der Berg-Montgomery of Little Snoring", {
      id: "fav_2",
      evalName: longEnglishName,
      batchId: "B000000000012",
      fileSize: 9_999_999_999_999,
      charCount: 123_456_789,
      scores: { hardTotal: 80, softTotal: 80, total: 81.123456789, dimensions: [] },
    });
    test.use({
      viewport: setup.viewport,
      storedItems: { ...welcomeSeen, brivel_prefs: { fontSize: setup.fontSize, locale: "en" }, brivel_favorites: [favorite, longValues] },
    });

    test("every column holds its width; a long value is cut with an ellipsis and has the whole value as its tooltip", async ({ page }) => {
      await page.goto("/favorites");
      const scale = setup.fontSize === 2 ? zoom : 1;
      await expect(page.locator(".main")).toHaveCSS("zoom", String(scale));
      const rows = page.locator(".fav-row");
      await expect(rows).toHaveCount(2);

      // Each cell stands in its header's column, at the column's width.
      const widths = { name: null, size: 80, chars: 80, eval: 150, batch: 80, score: 60, action: 40 } as const;
      for (const [column, width] of Object.entries(widths)) {
        const header = await boxOf(page.locator(`.fav-table-hdr .fav-col-${column}`));
        if (width !== null) expect(header.width, `the ${column} column`).toBeCloseTo(width * scale, 0);
        for (const row of await rows.all()) {
          const cell = await boxOf(row.locator(`.fav-col-${column}`));
          expect(cell.x, `the ${column} cell`).toBeCloseTo(header.x, 0);
          expect(cell.width, `the ${column} cell`).toBeCloseTo(header.width, 0);
        }
      }
      const area = page.locator(".fav-list-area");
      expect(await area.evaluate((element) => element.scrollWidth - element.clientWidth), "the table does not scroll sideways").toBeLessThanOrEqual(0);

      const long = rows.nth(1);
      const values: [string, string | null][] = [
        ["name", "Alexandra Konstantinopoulou-Whitfield van der Berg-Montgomery of Little Snoring"],
        ["size", null],
        ["chars", null],
        ["eval a", longEnglishName],
        ["batch a", "B000000000012"],
        ["score", "81.123456789"],
      ];
      for (const [column, text] of values) {
        const value = long.locator(`.fav-col-${column}`);
        if (text !== null) await expect(value).toHaveText(text);
        await expectEllipsis(value);
        await expect(value).toHaveAttribute("title", (await value.textContent())!);
        // Cut inside its own column.
        const [valueBox, cell] = await Promise.all([boxOf(value), boxOf(long.locator(`.fav-col-${column.split(" ")[0]}`))]);
        expect(valueBox.x + valueBox.width, `the ${column} value`).toBeLessThanOrEqual(cell.x + cell.width + 0.5);
      }
      await expectOnTop(page, long.locator(".fav-unfav-btn"));
      await expectWhole([rows.first().locator(".fav-col-eval a"), rows.first().locator(".fav-col-batch a")], "a short link");
      await saveScreenshot(page, `layout-favorites-long-${setup.fontSize}`);
    });

    test("the drawer cuts a long evaluation name with an ellipsis and a tooltip, and does not scroll sideways", async ({ page }) => {
      await page.goto("/favorites");
      await page.locator(".fav-row").nth(1).locator(".fav-col-name").click();
      const drawer = page.locator(".fav-drawer");
      await expect(drawer).toHaveClass(/open/);
      const source = drawer.locator(".fav-drawer-source");
      const link = source.getByRole("link", { name: longEnglishName });
      await expectEllipsis(link);
      await expect(link).toHaveAttribute("title", longEnglishName);
      // One reading of both edges, which the drawer's slide moves together.
      const overrun = await link.evaluate((element) => element.getBoundingClientRect().right - element.closest(".fav-drawer-body")!.getBoundingClientRect().right);
      expect(overrun, "the name ends inside the drawer").toBeLessThanOrEqual(0);
      const body = drawer.locator(".fav-drawer-body");
      expect(await body.evaluate((element) => element.scrollWidth - element.clientWidth), "the drawer does not scroll sideways").toBeLessThanOrEqual(0);
      // The labels and the short batch id stay whole beside it, the English label's blank kept.
      await expectWhole([source.locator(".fav-drawer-source-row > span"), source.getByRole("link", { name: "B000000000012" })], "the source line's label or short link");
      const gap = await link.evaluate((element) => {
        const label = element.previousElementSibling!.firstChild as Text;
        const words = document.createRange();
        words.setStart(label, 0);
        words.setEnd(label, label.data.trimEnd().length);
        return element.getBoundingClientRect().left - words.getBoundingClientRect().right;
      });
      expect(gap, "a blank between the label and the name").toBeGreaterThan(2);
      await saveScreenshot(page, `layout-favorites-drawer-long-${setup.fontSize}`);
    });
  });
}

test.describe("a dialog text's line break", () => {
  for (const locale of locales) {
    test.describe(locale, () => {
      // A batch of its own makes the evaluation one that can be archived.
      test.use({
        storedItems: { ...welcomeSeen, brivel_prefs: { locale }, brivel_evals: [storedEval({ id: "E00001", name: "后端工程师" })], brivel_batches: [batch] },
      });

      test("starts a new line in the archive dialog", async ({ page }) => {
        await page.goto("/evaluation/E00001");
        await page.locator(".btn-archive").click();
        const body = page.locator(".modal-overlay.show .modal-body");
        await expect(body).toBeVisible();
        // The text after the catalogue's line break starts a line of its own, at the body's left.
        const lines = await body.evaluate((element) => {
          const text = element.firstChild as Text;
          const at = text.data.indexOf("\n");
          const rectOf = (index: number) => {
            const range = document.createRange();
            range.setStart(text, index);
            range.setEnd(text, index + 1);
            return range.getBoundingClientRect();
          };
          return { found: at > 0, before: rectOf(at - 1), after: rectOf(at + 1), left: element.getBoundingClientRect().left };
        });
        expect(lines.found, "the text holds a line break").toBe(true);
        expect(lines.after.top).toBeGreaterThanOrEqual(lines.before.bottom - 1);
        expect(lines.after.left).toBeCloseTo(lines.left, 0);
        // And the line before it ends short of the right edge, as the break and not the width ended it.
        expect(lines.before.right).toBeLessThan((await boxOf(body)).x + (await boxOf(body)).width - 20);
      });
    });
  }
});
