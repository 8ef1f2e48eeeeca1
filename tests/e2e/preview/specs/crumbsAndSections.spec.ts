// The current breadcrumb's underline shows, also on a name cut with an ellipsis, and each settings
// section opens at its top.
import type { Locator } from "@playwright/test";
import { expect, test, welcomeSeen } from "../fixtures";
import { storedEval } from "../records";

const longName = "2026 春季校园招聘 · 高级前端开发工程师（北京 / 上海，React 方向）· 第二轮";

/** Where a label's underline ends, and how far down the boxes that clip the label let it show. */
function underlineOf(label: Locator) {
  return label.evaluate((element) => {
    const style = getComputedStyle(element);
    // An empty inline box stands on the text's baseline, from which the underline is placed.
    const mark = document.createElement("span");
    mark.style.cssText = "display: inline-block; width: 0; height: 0; vertical-align: baseline";
    element.append(mark);
    const baseline = mark.getBoundingClientRect().top;
    mark.remove();
    const thickness = Number.parseFloat(style.textDecorationThickness);
    const bottom = baseline + Number.parseFloat(style.textUnderlineOffset) + (Number.isFinite(thickness) ? thickness : 1);
    let visibleBottom = Number.POSITIVE_INFINITY;
    for (let node: Element | null = element; node; node = node.parentElement) {
      const box = getComputedStyle(node);
      if (box.overflowX === "visible" && box.overflowY === "visible") continue;
      visibleBottom = Math.min(visibleBottom, node.getBoundingClientRect().bottom - Number.parseFloat(box.borderBottomWidth));
    }
    return {
      line: style.textDecorationLine,
      bottom,
      visibleBottom,
      cut: element.scrollWidth > element.clientWidth,
      textOverflow: style.textOverflow,
    };
  });
}

test.describe("the current breadcrumb", () => {
  test.use({
    storedItems: {
      ...welcomeSeen,
      brivel_evals: [storedEval({ id: "E00001", name: "后端工程师" }), storedEval({ id: "E00002", name: longName })],
    },
  });

  for (const [evalId, cut] of [
    ["E00001", false],
    ["E00002", true],
  ] as const) {
    test(`shows its underline inside its box at the minimum window (${cut ? "a long name, cut" : "a short name"})`, async ({ page }) => {
      await page.setViewportSize({ width: 900, height: 560 });
      await page.goto(`/evaluation/${evalId}`);
      const label = page.locator(".crumb-current span");
      await expect(label).toContainText(evalId);
      const underline = await underlineOf(label);
      expect(underline.line).toBe("underline");
      expect(underline.bottom).toBeLessThanOrEqual(underline.visibleBottom);
      expect(underline.cut).toBe(cut);
      expect(underline.textOverflow).toBe("ellipsis");
    });
  }
});

test.describe("settings sections", () => {
  // The largest text size at the minimum window, so that every section scrolls.
  test.use({ storedItems: { ...welcomeSeen, brivel_prefs: { fontSize: 2 } }, viewport: { width: 900, height: 560 } });

  test("each opens at its top, however far the one before was scrolled", async ({ page }) => {
    await page.goto("/settings");
    const content = page.locator(".set-content");
    const sections = ["profile", "about", "appearance", "data", "profile"];
    for (const [index, next] of sections.slice(1).entries()) {
      const previous = sections[index]!;
      await expect(page.locator(`.set-content-inner[data-section="${previous}"]`)).toBeVisible();
      await content.evaluate((area) => area.scrollTo(0, area.scrollHeight));
      await expect.poll(() => content.evaluate((area) => area.scrollTop)).toBeGreaterThan(0);

      await page.locator(`.set-nav-item[data-item="${next}"]`).click();
      await expect(page.locator(`.set-content-inner[data-section="${next}"]`)).toBeVisible();
      expect(await content.evaluate((area) => area.scrollTop)).toBe(0);
      const [title, area] = await Promise.all([page.locator(".set-page-title").boundingBox(), content.boundingBox()]);
      expect(title!.y).toBeGreaterThanOrEqual(area!.y);
    }
  });
});
