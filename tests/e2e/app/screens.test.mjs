// Details of the screens in the real application's web view, from a first start on: the
// text-size preview inside the zoomed main area, the tab underline's first show, and a
// confirmation dialog closed from its backdrop only by a press and a release on it.
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, test } from "node:test";

import { appBinary, startHarness } from "./harness.mjs";
import { dismissWelcome, expectHomePage } from "./ui.mjs";

let harness;
let browser;

function $(selector) {
    return browser.$(selector);
}

function $$(selector) {
    return browser.$$(selector);
}

/** The element's drawn height in the window's pixels. */
function drawnHeight(selector) {
    return browser.execute((query) => document.querySelector(query).getBoundingClientRect().height, selector);
}

/** Presses the mouse at one point of the window and releases it at another. */
async function pressAndRelease(from, to) {
    await browser
        .action("pointer", { parameters: { pointerType: "mouse" } })
        .move({ x: from.x, y: from.y, origin: "viewport" })
        .down({ button: 0 })
        .move({ x: to.x, y: to.y, origin: "viewport", duration: 100 })
        .up({ button: 0 })
        .perform();
}

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    harness = await startHarness();
    browser = await harness.openApp();
    await expectHomePage(browser);
    await dismissWelcome(browser);
});

after(async () => {
    if (harness) await harness.stop();
});

test("a new evaluation's tab underline shows in place without sliding; a dialog closes only from its own backdrop", async () => {
    // Every transition the underline starts from here on.
    await browser.execute(() => {
        window.underlineRuns = [];
        document.addEventListener(
            "transitionrun",
            (event) => event.target.classList.contains("bv-tab-underline") && window.underlineRuns.push(event.propertyName),
            true,
        );
    });
    await $('.sidebar .s-icon[aria-label="首页"]').click();
    await $(".topbar-actions .btn-primary").click();
    await browser.waitUntil(async () => (await browser.getUrl()).endsWith("/evaluation/E00001"));
    const underline = $(".bv-tab-underline");
    await browser.waitUntil(async () => (await underline.getCSSProperty("opacity")).value === 1);
    const place = await browser.execute(() => {
        const line = document.querySelector(".bv-tab-underline");
        const tab = document.querySelector(".bv-tab.active");
        return [line.offsetLeft - tab.offsetLeft, line.offsetWidth - tab.offsetWidth];
    });
    assert.deepEqual(place, [0, 0]);
    assert.deepEqual(await browser.execute(() => window.underlineRuns), []);
    await (await $$(".bv-tab"))[1].click();
    await browser.waitUntil(async () => (await browser.execute(() => window.underlineRuns)).includes("left"));

    await (await $$(".bv-tab"))[0].click();
    await $(".settings-footer .btn-danger").click();
    const box = $(".modal-box");
    await box.waitForDisplayed();
    const rect = await browser.execute(() => {
        const { x, y, width } = document.querySelector(".modal-box").getBoundingClientRect();
        return { x: Math.round(x + width / 2), y: Math.round(y + 30) };
    });
    const backdrop = { x: 20, y: 20 };
    await pressAndRelease(backdrop, rect);
    assert.equal(await box.isExisting(), true, "a press on the backdrop released inside the box closed the dialog");
    await pressAndRelease(rect, backdrop);
    assert.equal(await box.isExisting(), true, "a press inside the box released on the backdrop closed the dialog");
    await pressAndRelease(backdrop, backdrop);
    await box.waitForExist({ reverse: true });
});

// Last: WebKitWebDriver cannot reach elements inside a zoomed main area, so nothing is clicked
// once the larger size is saved.
test("the text-size preview shows the chosen size, also once the main area is zoomed to it", async () => {
    await $('.sidebar .s-icon[aria-label="设置"]').click();
    await $('.set-nav-item[data-item="appearance"]').click();
    const slider = $(".set-font-range");
    await slider.waitForClickable();
    await slider.click();
    await browser.keys(["End"]);
    await browser.waitUntil(async () => (await $(".set-font-pt").getText()) === "16 pt");
    const unsaved = await drawnHeight(".set-fp-title");

    await $(".set-font-save-row .set-btn-primary").click();
    await browser.waitUntil(async () => (await browser.execute(() => document.querySelector(".main").style.zoom)) === "1.15");
    const saved = await drawnHeight(".set-fp-title");
    // Zoomed once, not twice: the main area's zoom is not multiplied into the preview's.
    assert.ok(Math.abs(saved - unsaved) < 1, `preview title ${saved} px high after saving, ${unsaved} px before`);
});
