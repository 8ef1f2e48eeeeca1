import { defineConfig } from "@playwright/test";

// Debian's Chromium, never a downloaded browser; nothing leaves the loopback interface.
export default defineConfig({
  testDir: "specs",
  // Bounds, generous because a machine whose every core is busy can take many times longer than
  // an idle one; every wait ends as soon as its condition holds.
  timeout: 180_000,
  expect: { timeout: 60_000 },
  fullyParallel: true,
  workers: 3,
  retries: 0,
  // A stray test.only would narrow the run without failing it.
  forbidOnly: true,
  reporter: [["list"]],
  outputDir: process.env.BRIVEL_E2E_RESULTS ?? "test-results",
  use: {
    browserName: "chromium",
    headless: true,
    viewport: { width: 1100, height: 640 },
    locale: "zh-CN",
    launchOptions: {
      executablePath: process.env.BRIVEL_CHROMIUM ?? "/usr/bin/chromium",
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
      ],
    },
  },
});
