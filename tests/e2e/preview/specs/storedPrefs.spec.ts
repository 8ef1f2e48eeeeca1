// The evaluation form writes back the preferences the user did not edit exactly as they were
// stored (by an earlier build or a hand edit), and only an edited one in the form's shape.
import type { Page } from "@playwright/test";
import { expect, storedItem, test, welcomeSeen } from "../fixtures";
import { storedEval } from "../records";

const prefs = [{ text: "旧权重", weight: "8", legacyId: 7 }, { text: "无权重" }, "字符串偏好", { weight: 3 }];
// No job description: no background compile writes to the record while the test looks at it.
const evaluation = storedEval({ id: "E00001", name: "后端工程师", prefs, redlines: ["不考虑外包"] });

const storedText = (page: Page) => page.evaluate(() => window.localStorage.getItem("brivel_evals") ?? "");
const storedRecord = async (page: Page) => ((await storedItem(page, "brivel_evals")) as Record<string, unknown>[])[0]!;

test.describe("stored preferences", () => {
  test.use({ storedItems: { ...welcomeSeen, brivel_evals: [evaluation] } });

  test("a blur that changes nothing writes them back byte for byte", async ({ page }) => {
    await page.goto("/evaluation/E00001");
    await expect(page.locator(".pref-input")).toHaveCount(4);
    const before = await storedText(page);
    expect(before).toContain(`"prefs":${JSON.stringify(prefs)}`);

    await page.locator("#eval-note").click();
    await page.locator(".s-section-title").first().click();
    // The form was saved (it marks the rubric stale) ...
    await expect.poll(async () => (await storedRecord(page)).rubricDirty).toBe(true);
    // ... and the preferences' stored text did not change by a byte.
    expect(await storedText(page)).toContain(`"prefs":${JSON.stringify(prefs)}`);
    // So does a weight field left without a keystroke.
    await page.locator(".weight-input").first().click();
    await page.locator(".s-section-title").first().click();
    expect(await storedText(page)).toContain(`"prefs":${JSON.stringify(prefs)}`);
  });

  test("shows every entry, and an edited one takes the form's shape while the others stay", async ({ page }) => {
    await page.goto("/evaluation/E00001");
    const texts = page.locator(".pref-input");
    await expect(texts).toHaveCount(4);
    await expect.poll(() => texts.evaluateAll((inputs) => inputs.map((input) => (input as HTMLInputElement).value))).toEqual([
      "旧权重",
      "无权重",
      "字符串偏好",
      "",
    ]);
    await expect(page.locator(".weight-input").first()).toHaveValue("8");

    await texts.first().fill("旧权重，已改");
    await texts.first().blur();
    await expect.poll(async () => (await storedRecord(page)).prefs).toEqual([{ text: "旧权重，已改", weight: 8 }, prefs[1], prefs[2], prefs[3]]);

    await page.locator(".weight-input").nth(2).fill("12");
    await page.locator(".weight-input").nth(2).blur();
    await expect(page.locator(".weight-input").nth(2)).toHaveValue("10");
    await expect
      .poll(async () => (await storedRecord(page)).prefs)
      .toEqual([{ text: "旧权重，已改", weight: 8 }, prefs[1], { text: "字符串偏好", weight: 10 }, prefs[3]]);
  });
});
