import { saveScreenshot, test, expect, welcomeSeen } from "../fixtures";
import { storedBatch, storedCandidate, storedEval } from "../records";

// A realistic store: one evaluation in each section, with figures, notes and a top three.
const backend = storedEval({
  id: "E00001",
  chipLabel: "后",
  name: "后端工程师（Go）",
  note: "优先考虑有分布式经验的候选人",
  jdPreview: "负责核心交易系统的设计与开发，熟悉 Go、MySQL、Redis，有高并发系统经验者优先...",
});
const design = storedEval({ id: "E00002", chipLabel: "设", chipBg: "#10B981", name: "产品设计师" });
const ios = storedEval({
  id: "E00003",
  chipLabel: "i",
  chipBg: "#8B5CF6",
  name: "iOS 开发",
  status: "archived",
  jdPreview: "Swift / SwiftUI，三年以上经验",
});
const intern = storedEval({ id: "E00004", chipLabel: "实", chipBg: "#F59E0B", name: "数据分析实习生", deleted: true });
const batches = [
  storedBatch("B00002", "E00001", {
    resumeCount: 12,
    dateStr: "2026-12-10",
    timeStr: "14:20",
    candidates: [storedCandidate("张伟", 88), storedCandidate("李娜", 93), storedCandidate("王芳", 71), storedCandidate("刘洋", 65)],
  }),
  storedBatch("B00001", "E00001", { resumeCount: 30, dateStr: "2026-12-02" }),
  storedBatch("B00003", "E00003", { resumeCount: 8, dateStr: "2026-11-20", status: "aborted" }),
];

const languages = [
  ["zh-CN", "全部评测"],
  ["zh-TW", "全部評測"],
  ["en", "All Evaluations"],
] as const;
const sizes = [
  [1100, 640],
  [900, 560],
] as const;

for (const [locale, title] of languages) {
  test.describe(`home page in ${locale}`, () => {
    test.use({
      storedItems: {
        ...welcomeSeen,
        brivel_prefs: { fontSize: 0, locale },
        brivel_evals: [backend, design, ios, intern],
        brivel_batches: batches,
      },
    });

    test("screenshots at the default and the minimum window size", async ({ page }) => {
      for (const [width, height] of sizes) {
        await page.setViewportSize({ width, height });
        await page.goto("/");
        await expect(page.locator(".topbar-title")).toHaveText(title);
        await saveScreenshot(page, `home-${locale}-${width}x${height}`);
      }
    });
  });
}

test.describe("first start", () => {
  test("screenshot of the welcome card at the minimum size", async ({ page }) => {
    await page.setViewportSize({ width: 900, height: 560 });
    await page.goto("/");
    await expect(page.locator(".onb-card")).toBeVisible();
    await saveScreenshot(page, "welcome-zh-CN-900x560");
  });
});
