// Where the keyboard is shows: a control reached by Tab draws the accent line around itself (or,
// for a row that spans its list, just inside its edges), a text input shows its accent border and
// ring instead, and a click with the mouse draws nothing.
import type { Locator, Page } from "@playwright/test";
import { boxOf, expect, test, welcomeSeen } from "../fixtures";
import { storedBatch, storedCandidate, storedEval, storedFavorite } from "../records";

const files = ["李娜", "张伟"].map((name) => ({ name: `${name}.pdf`, path: `/resumes/${name}.pdf`, size: 8_000, charEstimate: 1_000 }));
const linked = { jd: "负责核心交易系统", jdPreview: "负责核心交易系统", folderPath: "/resumes", resumeCount: 2, files };

const records = {
  brivel_evals: [storedEval({ id: "E00001", name: "Backend Engineer", ...linked }), storedEval({ id: "E00002", name: "Frontend Engineer", ...linked })],
  brivel_batches: [
    storedBatch("B00002", "E00001", { status: "running", endStr: "", resumeCount: 2, total: 2, progress: 0 }),
    storedBatch("B00001", "E00001", { resumeCount: 2, total: 2, progress: 2, candidates: [storedCandidate("李娜", 81), storedCandidate("张伟", 70)] }),
  ],
  brivel_favorites: [storedFavorite("李娜")],
};
const stored = { ...welcomeSeen, ...records };

/** Presses Tab until the element has the focus, as a keyboard user walks to it. */
async function tabUntil(page: Page, target: Locator): Promise<void> {
  const focused = () => target.evaluate((element) => element === document.activeElement);
  for (let presses = 0; !(await focused()); presses += 1) {
    expect(presses, "Tab reaches the element").toBeLessThan(80);
    await page.keyboard.press("Tab");
  }
}

/** Waits until every animation that ends has ended (a dialog's rise moves its buttons). */
function settled(page: Page): Promise<unknown> {
  return page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
        .map((animation) => animation.finished),
    ),
  );
}

/**
 * A picture of the middle of the element's left edge, from a little outside it to a little
 * inside: where a focus line shows, whether it is drawn outside the element or just inside it,
 * and away from what a focused element may also reveal at its corners (a chip's close button).
 */
async function leftEdge(page: Page, target: Locator): Promise<Buffer> {
  await settled(page);
  const box = await boxOf(target);
  const clip = { x: box.x - 8, y: box.y + box.height / 4, width: 12, height: Math.max(4, box.height / 2) };
  return page.screenshot({ clip, animations: "disabled" });
}

/**
 * Keeps where the element's scrolling areas stand, and gives back a step that puts them there
 * again: the focus of the next control may scroll the element's area, and a picture of it taken
 * elsewhere differs in its pixels, with or without a focus line.
 */
async function scrollPlaces(target: Locator): Promise<() => Promise<void>> {
  const places = await target.evaluate((element) => {
    const offsets: [number, number][] = [];
    for (let area = element.parentElement; area; area = area.parentElement) offsets.push([area.scrollLeft, area.scrollTop]);
    return offsets;
  });
  return async () => {
    await target.evaluate((element, offsets) => {
      let area = element.parentElement;
      for (const [left, top] of offsets) {
        area!.scrollLeft = left;
        area!.scrollTop = top;
        area = area!.parentElement;
      }
    }, places);
  };
}

/** A picture of the element and a margin around it. */
async function around(page: Page, target: Locator): Promise<Buffer> {
  await settled(page);
  const box = await boxOf(target);
  return page.screenshot({ clip: { x: box.x - 8, y: box.y - 8, width: box.width + 16, height: box.height + 16 }, animations: "disabled" });
}

/** Opens a dialog with the keyboard alone: Tab to its button, then Enter. */
function openWith(button: string) {
  return async (page: Page) => {
    await tabUntil(page, page.locator(button));
    await page.keyboard.press("Enter");
  };
}

interface FocusCase {
  name: string;
  path: string;
  open?: (page: Page) => Promise<void>;
  target: string;
}

const cases: FocusCase[] = [
  { name: "the New Evaluation button", path: "/", target: ".topbar-actions .btn-primary" },
  { name: "a home row, which is a link", path: "/", target: ".eval-row >> nth=0" },
  { name: "a sidebar chip", path: "/", target: ".s-chip >> nth=0" },
  { name: "the active sidebar chip, which has a ring of its own", path: "/evaluation/E00001", target: ".s-chip.active" },
  { name: "a colour swatch", path: "/evaluation/E00001", target: ".color-swatch:not(.selected) >> nth=0" },
  { name: "the chosen colour swatch, which has a ring of its own", path: "/evaluation/E00001", target: ".color-swatch.selected" },
  { name: "a tab", path: "/evaluation/E00001", target: ".bv-tab >> nth=1" },
  { name: "a checkbox of the launch dialog", path: "/evaluation/E00002", open: openWith(".topbar-actions .btn-primary"), target: ".pdf-item input >> nth=1" },
  { name: "a candidate row, which spans its list", path: "/batch/B00001", target: ".candidate-row >> nth=0" },
  { name: "a favourites row, which spans its list", path: "/favorites", target: ".fav-row >> nth=0" },
  {
    name: "the text-size slider",
    path: "/settings",
    open: (page) => page.locator('.set-nav-item[data-item="appearance"]').click(),
    target: ".set-font-range",
  },
  { name: "the abort dialog's cancel button", path: "/batch/B00002", open: openWith(".state-btn.danger"), target: ".bd-modal-cancel" },
  { name: "the abort dialog's confirm button", path: "/batch/B00002", open: openWith(".state-btn.danger"), target: ".bd-modal-confirm-red" },
];

const setups = [
  { name: "at the default window and text size", viewport: { width: 1100, height: 640 }, fontSize: 0 },
  { name: "at the smallest window and the largest text size", viewport: { width: 900, height: 560 }, fontSize: 2 },
];

for (const setup of setups) {
  test.describe(`the keyboard's focus ${setup.name}`, () => {
    test.use({ viewport: setup.viewport, storedItems: { ...stored, brivel_prefs: { fontSize: setup.fontSize, locale: "en" } } });

    for (const { name, path, open, target } of cases) {
      test(`shows on ${name}, and goes when the focus moves on`, async ({ page }) => {
        await page.goto(path);
        await expect(page.locator(".main")).toHaveCSS("zoom", String([1, 1.075, 1.15][setup.fontSize]));
        await open?.(page);
        const element = page.locator(target);
        await tabUntil(page, element);
        const focused = await leftEdge(page, element);
        const box = await boxOf(element);
        const putBack = await scrollPlaces(element);
        await page.keyboard.press("Tab");
        await expect(element).not.toBeFocused();
        await putBack();
        expect(await boxOf(element), "the element stands where it stood").toEqual(box);
        expect(focused.equals(await leftEdge(page, element)), "the focused element looks different").toBe(false);
      });
    }

    for (const [name, path, target] of [
      ["the evaluation's name field", "/evaluation/E00001", "#eval-name"],
      ["a profile field", "/settings", "input.set-input >> nth=0"],
    ] as const) {
      test(`shows on ${name} as its accent border and ring, with no line around it`, async ({ page }) => {
        await page.goto(path);
        const input = page.locator(target);
        const plain = await around(page, input);
        await tabUntil(page, input);
        await expect(input).toHaveCSS("outline-style", "none");
        // The accent stroke and a 4 px ring of the ring colour (blue-300 at a quarter).
        await expect(input).toHaveCSS("border-top-color", "rgb(112, 159, 245)");
        await expect(input).toHaveCSS("box-shadow", /rgba\(148, 185, 255, 0\.25\) 0px 0px 0px 4px/);
        expect(plain.equals(await around(page, input))).toBe(false);
      });
    }
  });
}

test.describe("a click with the mouse", () => {
  test.use({ storedItems: { ...stored, brivel_prefs: { locale: "en" } } });

  for (const [name, target] of [
    ["the active tab", ".bv-tab.active"],
    ["the chosen colour swatch", ".color-swatch.selected"],
  ] as const) {
    test(`on ${name} gives it the focus and draws nothing`, async ({ page }) => {
      await page.goto("/evaluation/E00001");
      const element = page.locator(target);
      const before = await around(page, element);
      await element.click();
      await expect(element).toBeFocused();
      // Off the element, onto the sidebar's empty foot, so that no hover look remains.
      await page.mouse.move(2, 638);
      expect((await around(page, element)).equals(before), "the clicked element looks as before").toBe(true);
    });
  }
});

test.describe("a dialog box that took the focus by script", () => {
  for (const { name, path, items, open, box } of [
    // A first start: the card shows, its button has the focus, and a Tab keeps it there.
    { name: "the welcome card", path: "/", items: records, open: (page: Page) => page.keyboard.press("Tab"), box: ".onb-card" },
    { name: "the abort dialog", path: "/batch/B00002", items: stored, open: openWith(".state-btn.danger"), box: ".bd-modal-box" },
    { name: "the launch dialog", path: "/evaluation/E00002", items: stored, open: openWith(".topbar-actions .btn-primary"), box: ".launch-modal" },
  ]) {
    test.describe(name, () => {
      test.use({ storedItems: { ...items, brivel_prefs: { locale: "en" } } });

      test("draws no line around itself, though the keyboard is in use", async ({ page }) => {
        await page.goto(path);
        await open(page);
        const element = page.locator(box);
        await expect(element).toBeVisible();
        await expect.poll(() => element.evaluate((root) => root !== document.activeElement && root.contains(document.activeElement))).toBe(true);
        const before = await leftEdge(page, element);
        // As the focus trap puts the focus on a box that holds no control.
        await element.evaluate((root) => (root as HTMLElement).focus());
        await expect(element).toBeFocused();
        expect(await element.evaluate((root) => root.matches(":focus-visible")), "the browser counts the focus as one to show").toBe(true);
        expect((await leftEdge(page, element)).equals(before), "the box looks as before").toBe(true);
      });
    });
  }
});
