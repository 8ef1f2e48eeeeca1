// The keyboard: everything that takes the focus acts on Enter (and on Space where it is a button),
// is announced by what it does (a link leads to a page, a button acts) and by a name of its own,
// the welcome card and the dialogs keep the focus while they are open, and an action that takes
// its control away leaves the focus nearby, not on the page's body.
import type { Locator, Page } from "@playwright/test";
import { expect, storedItem, test, welcomeSeen } from "../fixtures";
import { storedBatch, storedCandidate, storedEval, storedFavorite } from "../records";

const files = ["李娜", "张伟"].map((name) => ({ name: `${name}.pdf`, path: `/resumes/${name}.pdf`, size: 8_000, charEstimate: 1_000 }));

const stored = {
  ...welcomeSeen,
  brivel_evals: [
    storedEval({ id: "E00001", name: "后端工程师", jd: "负责核心交易系统", jdPreview: "负责核心交易系统", folderPath: "/resumes", resumeCount: 2, files }),
    storedEval({ id: "E00002", name: "前端工程师" }),
    storedEval({ id: "E00003", name: "测试工程师" }),
  ],
  brivel_batches: [
    storedBatch("B00004", "E00001", { deleted: true, deletedAt: "2026-12-01T10:00:00.000Z" }),
    storedBatch("B00003", "E00001", { status: "running", endStr: "", resumeCount: 2, total: 2, progress: 0 }),
    storedBatch("B00002", "E00001", {
      resumeCount: 2,
      total: 2,
      progress: 2,
      candidates: [storedCandidate("李娜", 81), { ...storedCandidate("张伟", 70), redLineTriggered: true, redLineReason: "外包" }],
    }),
  ],
  brivel_favorites: [storedFavorite("李娜", { batchId: "B00002" })],
};

/**
 * Puts the focus on an element as the keyboard does: after a key press, a moved focus shows as
 * keyboard focus (what reveals a chip's close button and a batch's delete button).
 */
async function tabTo(page: Page, target: Locator): Promise<void> {
  await page.keyboard.press("Shift");
  await target.focus();
  await expect(target).toBeFocused();
  expect(await target.evaluate((element) => element.matches(":focus-visible"))).toBe(true);
}

async function press(page: Page, target: Locator, key: string): Promise<void> {
  await tabTo(page, target);
  await page.keyboard.press(key);
}

const focusInside = (box: Locator) => box.evaluate((element) => element !== document.activeElement && element.contains(document.activeElement));

/**
 * Goes once round the box's controls each way: Tab visits them in document order and comes back
 * from the last to the first, Shift+Tab the other way round, from the first to the last.
 */
async function expectTabRound(page: Page, box: Locator): Promise<void> {
  const count = await box.evaluate((root) => {
    const stops = [...root.querySelectorAll<HTMLElement>("*")].filter(
      (element) => element.tabIndex >= 0 && !element.matches(":disabled") && element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden",
    );
    stops.forEach((element, index) => element.setAttribute("data-e2e-stop", String(index)));
    return stops.length;
  });
  const focused = () => page.evaluate(() => Number(document.activeElement?.getAttribute("data-e2e-stop") ?? NaN));
  const start = await focused();
  expect(start, "a control of the box has the focus").toBeGreaterThanOrEqual(0);
  for (const [key, step] of [
    ["Tab", 1],
    ["Shift+Tab", -1],
  ] as const) {
    for (let i = 1; i <= count; i += 1) {
      await page.keyboard.press(key);
      expect(await focused(), `${key} ${i} of ${count}`).toBe((((start + step * i) % count) + count) % count);
    }
  }
}

test.describe("a first start", () => {
  test("Tab four times and Enter presses the welcome card's button, never the covered 新建评测", async ({ page }) => {
    await page.goto("/");
    await expect(page.locator(".onb-card")).toBeVisible();
    for (let i = 0; i < 4; i += 1) await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await expect(page.locator(".onb-overlay")).toHaveCount(0);
    expect(await storedItem(page, "brivel_onboarding_seen")).toBe(1);
    await expect(page).toHaveURL(/\/$/);
    expect(await storedItem(page, "brivel_evals")).toEqual([]);
  });

  for (const [how, dismiss] of [
    ["Enter", (page: Page) => page.keyboard.press("Enter")],
    ["a click", (page: Page) => page.locator(".onb-cta").click()],
  ] as const) {
    test(`the welcome card's button pressed with ${how} hands the focus to the home page's New Evaluation button`, async ({ page }) => {
      await page.goto("/");
      await expect(page.locator(".onb-cta")).toBeFocused();
      await dismiss(page);
      await expect(page.locator(".onb-overlay")).toHaveCount(0);
      await expect(page.locator(".topbar-actions .btn-primary")).toBeFocused();
    });
  }

  test("the welcome card takes the focus and keeps it under Tab and Shift+Tab", async ({ page }) => {
    await page.goto("/");
    const card = page.locator(".onb-card");
    await expect(card.locator(".onb-cta")).toBeFocused();
    for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      expect(await focusInside(card)).toBe(true);
    }
    // Nor does a script's focus on the page behind stay there.
    await page.locator(".topbar-actions .btn-primary").evaluate((button) => (button as HTMLElement).focus());
    await expect(card.locator(".onb-cta")).toBeFocused();
  });
});

interface DialogCase {
  name: string;
  path: string;
  /** Puts the focus on the opener, with the keyboard (on it directly unless told). */
  reach?: (page: Page) => Promise<void>;
  opener: (page: Page) => Locator;
  box: string;
  close: string;
  /** What takes the focus when the dialog opens, when it is not its first control. */
  first?: string;
}

const dialogs: DialogCase[] = [
  { name: "home: delete", path: "/", opener: (page) => page.locator('.eval-row[data-eval-id="E00002"] .act-btn'), box: ".hp-modal-box", close: ".btn-cancel" },
  {
    name: "home: cannot delete",
    path: "/",
    opener: (page) => page.locator('.eval-row[data-eval-id="E00001"] .act-btn'),
    box: ".hp-modal-box",
    close: ".btn-primary",
  },
  { name: "evaluation: delete", path: "/evaluation/E00002", opener: (page) => page.locator(".btn-danger"), box: ".modal-box", close: ".modal-cancel" },
  { name: "evaluation: cannot archive", path: "/evaluation/E00001", opener: (page) => page.locator(".btn-archive"), box: ".modal-box", close: ".modal-confirm" },
  {
    name: "evaluation: delete a batch",
    path: "/evaluation/E00001",
    // The delete button shows while the keyboard is on its card, so Tab reaches it.
    reach: async (page) => {
      await press(page, page.getByRole("tab", { name: "批次记录" }), "Enter");
      await tabTo(page, page.locator('.batch-card[data-batch-id="B00002"]'));
      await page.keyboard.press("Tab");
    },
    opener: (page) => page.locator('.batch-item:has([data-batch-id="B00002"]) .batch-delete-btn'),
    box: ".modal-box",
    close: ".modal-cancel",
  },
  {
    name: "evaluation: launch",
    path: "/evaluation/E00001",
    opener: (page) => page.locator(".topbar-actions .btn-primary"),
    box: ".launch-modal",
    close: ".btn-launch-cancel",
    first: ".launch-search-input",
  },
  { name: "batch page: abort", path: "/batch/B00003", opener: (page) => page.locator(".state-btn.danger"), box: ".bd-modal-box", close: ".bd-modal-cancel" },
  { name: "favourites: remove", path: "/favorites", opener: (page) => page.locator(".fav-unfav-btn"), box: ".fav-modal-box", close: ".fav-modal-cancel" },
  {
    name: "settings: clear all data",
    path: "/settings",
    reach: async (page) => {
      await press(page, page.locator('.set-nav-item[data-item="data"]'), "Enter");
      await tabTo(page, page.locator(".set-btn-danger"));
    },
    opener: (page) => page.locator(".set-btn-danger"),
    box: ".set-modal-box",
    close: ".set-modal-cancel",
  },
];

test.describe("dialogs", () => {
  test.use({ storedItems: stored });

  for (const dialog of dialogs) {
    test(`${dialog.name}: takes the focus, goes round its controls under Tab and Shift+Tab, and gives it back`, async ({ page }) => {
      await page.goto(dialog.path);
      const opener = dialog.opener(page);
      await (dialog.reach ?? ((p: Page) => tabTo(p, opener)))(page);
      await expect(opener).toBeFocused();
      await page.keyboard.press("Enter");

      const box = page.locator(dialog.box);
      await expect(box).toBeVisible();
      if (dialog.first) await expect(box.locator(dialog.first)).toBeFocused();
      await expect.poll(() => focusInside(box)).toBe(true);
      await expectTabRound(page, box);

      await box.locator(dialog.close).focus();
      await page.keyboard.press("Enter");
      await expect(box).toBeHidden();
      await expect(opener).toBeFocused();
    });
  }
});

test.describe("what takes the focus acts on its keys", () => {
  test.use({ storedItems: stored });

  test("sidebar and home page", async ({ page }) => {
    await page.goto("/");
    const chip = page.locator('.s-chip[data-eval-id="E00002"]');
    await expect(chip).toHaveRole("link");
    await press(page, chip, " ");
    await expect(page).toHaveURL(/\/$/);
    await page.keyboard.press("Enter");
    await expect(page).toHaveURL(/\/evaluation\/E00002$/);

    // Its close button shows while the keyboard is on the chip, so Tab reaches it.
    await tabTo(page, chip);
    await page.keyboard.press("Tab");
    await expect(chip.locator(".chip-close")).toBeFocused();
    await page.keyboard.press("Enter");
    await expect(chip).toHaveCount(0);
    await expect(page).toHaveURL(/\/$/);

    const settings = page.locator(".sidebar").getByRole("link", { name: "设置" });
    await press(page, settings, "Enter");
    await expect(page).toHaveURL(/\/settings$/);
    await press(page, page.locator(".sidebar").getByRole("link", { name: "首页" }), "Enter");
    await expect(page).toHaveURL(/\/$/);

    const header = page.locator('.section-header[data-section="active"]');
    await expect(header).toHaveRole("button");
    await press(page, header, "Enter");
    await expect(header).toHaveAttribute("aria-expanded", "false");
    await expect(page.locator('.eval-row[data-eval-id="E00001"]')).toHaveCount(0);
    await page.keyboard.press(" ");
    await expect(header).toHaveAttribute("aria-expanded", "true");

    // Enter on a row's own delete button is the button's, not the row's.
    await press(page, page.locator('.eval-row[data-eval-id="E00003"] .act-btn'), "Enter");
    await expect(page.locator(".hp-modal-box")).toBeVisible();
    await expect(page).toHaveURL(/\/$/);
    await page.locator(".hp-modal-box .btn-cancel").click();

    const row = page.locator('.eval-row[data-eval-id="E00003"]');
    await expect(row).toHaveRole("link");
    await press(page, row, " ");
    await expect(page).toHaveURL(/\/$/);
    await page.keyboard.press("Enter");
    await expect(page).toHaveURL(/\/evaluation\/E00003$/);
  });

  test("evaluation page", async ({ page }) => {
    for (const [evalId, key] of [
      ["E00002", "Enter"],
      ["E00003", " "],
    ] as const) {
      await page.goto(`/evaluation/${evalId}`);
      const pick = page.locator(".folder-unbound");
      await expect(pick).toHaveRole("button");
      await press(page, pick, key);
      await expect(page.locator(".folder-path")).toHaveText("/mock/resumes");
    }

    await page.goto("/evaluation/E00001");
    await press(page, page.getByRole("tab", { name: "批次记录" }), " ");
    const card = page.locator('.batch-card[data-batch-id="B00002"]');
    await expect(card).toHaveRole("link");
    await press(page, card, "Enter");
    await expect(page).toHaveURL(/\/batch\/B00002\?evalId=E00001$/);
    await page.goBack();

    await press(page, page.getByRole("tab", { name: "批次记录" }), "Enter");
    const details = page.locator('.batch-card[data-batch-id="B00003"] .btn-view-batch');
    await expect(details).toHaveRole("link");
    await press(page, details, "Enter");
    await expect(page).toHaveURL(/\/batch\/B00003\?evalId=E00001$/);
    await page.goBack();

    await press(page, page.getByRole("tab", { name: "批次记录" }), "Enter");
    await press(page, page.locator(".deleted-batches .section-header"), "Enter");
    const deleted = page.locator('.batch-card[data-batch-id="B00004"]');
    await expect(deleted).toHaveRole("link");
    await press(page, deleted, "Enter");
    await expect(page).toHaveURL(/\/batch\/B00004\?evalId=E00001$/);

    await page.goto("/evaluation/E00001");
    const home = page.locator(".breadcrumb").getByRole("link", { name: "首页" });
    await press(page, home, "Enter");
    await expect(page).toHaveURL(/\/$/);
  });

  test("batch page", async ({ page }) => {
    await page.goto("/batch/B00002");
    const drawer = page.locator(".result-drawer");
    const row = page.locator(".candidate-row", { hasText: "李娜" });
    await expect(row).toHaveRole("button");
    for (const key of ["Enter", " "]) {
      await press(page, row, key);
      await expect(drawer).toHaveClass(/open/);
      await press(page, drawer.locator(".drawer-close"), "Enter");
      await expect(drawer).not.toHaveClass(/open/);
    }
    const redline = page.locator(".candidate-row", { hasText: "张伟" });
    await press(page, redline, "Enter");
    await expect(drawer.locator(".drawer-name")).toHaveText("张伟");

    const section = page.locator('.accordion-section[data-group="normal"]');
    const header = section.locator(".accordion-header");
    await expect(header).toHaveRole("button");
    await press(page, header, "Enter");
    await expect(section).toHaveClass(/collapsed/);
    await page.keyboard.press(" ");
    await expect(section).not.toHaveClass(/collapsed/);

    await press(page, page.locator(".breadcrumb").getByRole("link", { name: "后端工程师(E00001)" }), "Enter");
    await expect(page).toHaveURL(/\/evaluation\/E00001$/);
  });

  test("favourites page", async ({ page }) => {
    await page.goto("/favorites");
    const row = page.locator(".fav-row");
    const drawer = page.locator(".fav-drawer");
    await expect(row).toHaveRole("button");
    for (const key of ["Enter", " "]) {
      await press(page, row, key);
      await expect(drawer).toHaveClass(/open/);
      await press(page, drawer.locator(".fav-drawer-close"), "Enter");
      await expect(drawer).not.toHaveClass(/open/);
    }

    const links: [Locator, RegExp][] = [
      [row.locator(".fav-col-eval").getByRole("link"), /\/evaluation\/E00001$/],
      [row.locator(".fav-col-batch").getByRole("link"), /\/batch\/B00002$/],
      [drawer.locator(".fav-drawer-source").getByRole("link", { name: "后端工程师" }), /\/evaluation\/E00001$/],
      [drawer.locator(".fav-drawer-source").getByRole("link", { name: "B00002" }), /\/batch\/B00002$/],
    ];
    for (const [link, url] of links) {
      await press(page, row, "Enter");
      await expect(drawer).toHaveClass(/open/);
      await press(page, link, "Enter");
      await expect(page).toHaveURL(url);
      await page.goBack();
      await expect(row).toBeVisible();
    }
  });
});

test.describe("after an action the focus stays where the user works", () => {
  test.use({ storedItems: stored });

  test("a folder linked from the empty pick area puts the focus on the change button", async ({ page }) => {
    await page.goto("/evaluation/E00002");
    await press(page, page.locator(".folder-unbound"), "Enter");
    await expect(page.locator(".folder-path")).toHaveText("/mock/resumes");
    await expect(page.locator(".change-btn")).toBeFocused();
  });

  test("saving or cancelling a text size puts the focus back on the slider", async ({ page }) => {
    await page.goto("/settings");
    await press(page, page.locator('.set-nav-item[data-item="appearance"]'), "Enter");
    const slider = page.locator(".set-font-range");
    await press(page, slider, "ArrowRight");
    await press(page, page.locator(".set-font-save-row .set-btn-primary"), "Enter");
    await expect(page.locator(".set-font-save-row")).toHaveCount(0);
    await expect(slider).toBeFocused();
    expect(await storedItem(page, "brivel_prefs")).toMatchObject({ fontSize: 1 });

    await page.keyboard.press("ArrowRight");
    await press(page, page.locator(".set-font-save-row .set-btn-text"), "Enter");
    await expect(page.locator(".set-font-save-row")).toHaveCount(0);
    await expect(slider).toBeFocused();
    await expect(slider).toHaveValue("1");
  });

  const batchesOf = async (page: Page) => {
    await page.goto("/evaluation/E00001");
    await press(page, page.getByRole("tab", { name: "批次记录" }), "Enter");
  };
  const resultsTab = (page: Page) => page.getByRole("tab", { name: "结果", exact: true });
  const opening: [name: string, open: (page: Page) => Promise<void>, url: RegExp, focused: (page: Page) => Locator][] = [
    ["a batch card, with Enter", async (page) => {
      await batchesOf(page);
      await press(page, page.locator('.batch-card[data-batch-id="B00002"]'), "Enter");
    }, /\/batch\/B00002\?evalId=E00001$/, resultsTab],
    ["a batch card, with a click", async (page) => {
      await batchesOf(page);
      await page.locator('.batch-card[data-batch-id="B00002"] .batch-card-header').click();
    }, /\/batch\/B00002\?evalId=E00001$/, resultsTab],
    ["a running batch's view-details link", async (page) => {
      await batchesOf(page);
      await press(page, page.locator('.batch-card[data-batch-id="B00003"] .btn-view-batch'), "Enter");
    }, /\/batch\/B00003\?evalId=E00001$/, resultsTab],
    ["a favourite's batch link", async (page) => {
      await page.goto("/favorites");
      await press(page, page.locator(".fav-row .fav-col-batch").getByRole("link"), "Enter");
    }, /\/batch\/B00002$/, resultsTab],
    // Nothing held the focus, so nothing is handed on.
    ["its address, loaded", (page) => page.goto("/batch/B00002").then(() => {}), /\/batch\/B00002$/, (page) => page.locator("body")],
  ];

  for (const [name, open, url, focused] of opening) {
    test(`a batch page opened from ${name} gives the focus to ${focused === resultsTab ? "its shown tab" : "nothing"}`, async ({ page }) => {
      await open(page);
      await expect(page).toHaveURL(url);
      await expect(page.locator(".batch-meta-bar")).toBeVisible();
      await expect(resultsTab(page)).toHaveAttribute("aria-selected", "true");
      await expect(focused(page)).toBeFocused();
    });
  }

  test("a confirmed abort puts the focus on the rerun button that takes the abort button's place", async ({ page }) => {
    await page.goto("/batch/B00003");
    await press(page, page.locator(".state-btn.danger"), "Enter");
    await press(page, page.locator(".bd-modal-box .bd-modal-confirm-red"), "Enter");
    await expect(page.locator(".running-state")).toHaveCount(0);
    await expect(page.locator(".btn-rerun")).toBeFocused();
    expect(await storedItem(page, "brivel_batches")).toMatchObject([{ id: "B00004" }, { id: "B00003", status: "aborted" }, { id: "B00002" }]);
  });
});

test.describe("controls without a text of their own are named", () => {
  test.use({
    storedItems: {
      ...welcomeSeen,
      brivel_evals: [
        storedEval({ id: "E00001", name: "Kotlin 开发", chipLabel: "K" }),
        storedEval({ id: "E00002", name: "Kafka 运维", chipLabel: "K" }),
        storedEval({ id: "E00003", name: "", chipLabel: "测" }),
        storedEval({ id: "E00004", name: "Kubernetes", chipLabel: "K", status: "archived" }),
      ],
    },
  });

  test("each evaluation's chip by the evaluation's name, as its tooltip says it", async ({ page }) => {
    await page.goto("/");
    await expect(page.locator(".s-chip")).toHaveText(["K", "K", "测", "K"]);
    const names = ["Kotlin 开发", "Kafka 运维", "测", "Kubernetes  · 已归档"];
    for (const [index, name] of names.entries()) {
      await expect(page.locator(`.s-chip[data-eval-id="E0000${index + 1}"]`)).toHaveAccessibleName(name);
    }
    await press(page, page.getByRole("link", { name: "Kafka 运维", exact: true }), "Enter");
    await expect(page).toHaveURL(/\/evaluation\/E00002$/);
  });
});

for (const [locale, name] of [
  ["zh-CN", "收藏简历"],
  ["zh-TW", "收藏履歷"],
  ["en", "Favorites"],
] as const) {
  test.describe(`the result drawer's star in ${locale}`, () => {
    test.use({ storedItems: { ...stored, brivel_prefs: { locale } } });

    test(`is named "${name}" in both states, as its tooltip`, async ({ page }) => {
      await page.goto("/batch/B00002");
      await press(page, page.locator(".candidate-row").first(), "Enter");
      const star = page.locator(".result-drawer").getByRole("button", { name, exact: true });
      for (const pressed of ["true", "false"]) {
        await expect(star).toHaveAttribute("aria-pressed", pressed);
        await expect(star).toHaveAttribute("title", name);
        await press(page, star, "Enter");
      }
      await expect(star).toHaveAttribute("aria-pressed", "true");
    });
  });
}

/** Every element of the page that Tab stops at, with what it is announced as. */
function tabStops(page: Page) {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>("*")]
      .filter((element) => element.tabIndex >= 0 && element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden")
      .map((element) => ({
        html: element.outerHTML.slice(0, 120),
        tag: element.tagName.toLowerCase(),
        role: element.getAttribute("role"),
        href: element.hasAttribute("href"),
      })),
  );
}

/** Elements announced as a link or a button that Tab does not stop at. */
function unreachable(page: Page) {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>("[role=link], [role=button]")]
      .filter((element) => element.tabIndex < 0 && element.getClientRects().length > 0)
      .map((element) => element.outerHTML.slice(0, 120)),
  );
}

test.describe("every screen", () => {
  test.use({ storedItems: stored });

  const nothing = async () => {};
  const settingsSection = (item: string) => (page: Page) => page.locator(`.set-nav-item[data-item="${item}"]`).click();
  const screens: [name: string, path: string, prepare: (page: Page) => Promise<void>][] = [
    ["home", "/", nothing],
    ["evaluation without a folder", "/evaluation/E00002", nothing],
    ["evaluation's batches", "/evaluation/E00001", async (page) => {
      await page.getByRole("tab", { name: "批次记录" }).click();
      await page.locator(".deleted-batches .section-header").click();
    }],
    ["finished batch with its drawer", "/batch/B00002", (page) => page.locator(".candidate-row").first().click()],
    ["running batch", "/batch/B00003", nothing],
    ["favourites with the drawer", "/favorites", (page) => page.locator(".fav-row").click()],
    ["settings: profile", "/settings", nothing],
    ["settings: appearance", "/settings", settingsSection("appearance")],
    ["settings: data", "/settings", settingsSection("data")],
    ["settings: about", "/settings", settingsSection("about")],
  ];

  for (const [name, path, prepare] of screens) {
    test(`${name}: whatever takes the focus is a link, a button or a field`, async ({ page }) => {
      await page.goto(path);
      await expect(page.locator(".topbar")).toBeVisible();
      await prepare(page);
      const stops = await tabStops(page);
      expect(stops.length).toBeGreaterThan(0);
      for (const stop of stops) {
        // The resume's preview is a document of its own, which Tab enters.
        const native = (stop.tag === "a" && stop.href) || ["button", "input", "select", "textarea", "iframe"].includes(stop.tag);
        expect(native || stop.role === "link" || stop.role === "button", stop.html).toBe(true);
        if (stop.tag === "a") expect(stop.role, stop.html).toBeNull();
      }
      expect(await unreachable(page)).toEqual([]);
    });
  }
});
