// Details of the screens in the real application's web view, from a first start on: the
// text-size preview inside the zoomed main area, the tab underline's first show, a
// confirmation dialog closed from its backdrop only by a press and a release on it, and a
// red-line drag in the zoomed main area.
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, test } from "node:test";

import { appBinary, startHarness } from "./harness.mjs";
import { dismissWelcome, eventually, expectHomePage, stored } from "./ui.mjs";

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

/**
 * The box of the index-th element of the selector in window pixels. Inside the zoomed main area
 * an engine may answer boxes in the element's own pixels; the main area reaches the window's
 * right edge, which tells the factor whatever the unit.
 */
function windowBox(selector, index = 0) {
    return browser.execute(
        (query, i) => {
            const scale = innerWidth / document.querySelector(".main").getBoundingClientRect().right;
            const box = document.querySelectorAll(query)[i].getBoundingClientRect();
            return { x: box.left * scale, y: box.top * scale, width: box.width * scale, height: box.height * scale };
        },
        selector,
        index,
    );
}

/** A point of the window over the index-th element of the selector, checked to hit that element. */
async function pointOver(selector, index = 0, { dx = 0.5, dy = 0.5 } = {}) {
    const box = await windowBox(selector, index);
    const point = { x: Math.round(box.x + box.width * dx), y: Math.round(box.y + box.height * dy) };
    const hit = await browser.execute(
        (query, i, x, y) => document.querySelectorAll(query)[i].contains(document.elementFromPoint(x, y)),
        selector,
        index,
        point.x,
        point.y,
    );
    assert.ok(hit, `${selector} #${index} is not under the window point ${point.x}, ${point.y}`);
    return point;
}

/** A click of the mouse at a point of the window. */
function clickAt(point) {
    return browser
        .action("pointer", { parameters: { pointerType: "mouse" } })
        .move({ x: point.x, y: point.y, origin: "viewport" })
        .down({ button: 0 })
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

// WebKitWebDriver cannot reach elements inside a zoomed main area (it places its clicks by boxes
// that WebKit answers in the zoomed element's own pixels), so once the larger size is saved the
// main area is worked with the mouse at window points and with the keyboard.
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

// After the text size was saved at its largest above.
test("at the largest text size, red line A dragged onto C follows the pointer and drops into C's slot", async () => {
    assert.equal(await browser.execute(() => getComputedStyle(document.querySelector(".main")).zoom), "1.15");
    await $(".sidebar .s-chip").click();
    await browser.waitUntil(async () => (await browser.getUrl()).endsWith("/evaluation/E00001"));
    await $(".field-textarea").waitForExist();

    // Six red lines, typed as a user does: into the job description, then on by the keyboard to
    // the add button, each new line's field taking the focus.
    await clickAt(await pointOver(".field-textarea", 0, { dy: 0.1 }));
    const focused = () => browser.execute(() => String(document.activeElement?.className));
    await eventually(browser, focused, (name) => name.includes("field-textarea"), "the job description to take the focus");
    const lines = ["A", "B", "C", "D", "E", "F"];
    // Past the preference's add button to the red line's; from a new red line past its delete
    // button back to the add button.
    const tabTo = async (className) => {
        for (let presses = 0; presses < 2; presses += 1) await browser.keys("Tab");
        await eventually(browser, focused, (name) => name.includes(className), `${className} to take the focus`);
    };
    await tabTo("add-redline-btn");
    for (const line of lines) {
        await browser.keys("Enter");
        await eventually(browser, focused, (name) => name.includes("redline-input"), "the new red line to take the focus");
        await browser.keys(line);
        await tabTo("add-redline-btn");
    }
    await eventually(browser, async () => (await stored(browser, "brivel_evals"))[0].redlines, (texts) => texts.join() === lines.join(), "the six red lines to be stored");

    const rowA = await windowBox(".redline-row", 0);
    const rowB = await windowBox(".redline-row", 1);
    const rowC = await windowBox(".redline-row", 2);
    const press = await pointOver(".redline-drag", 0);
    const target = { x: press.x + 30, y: Math.round(rowC.y + rowC.height / 2) };
    // Row C is in view.
    await pointOver(".redline-row", 2);
    await browser
        .action("pointer", { parameters: { pointerType: "mouse" } })
        .move({ x: press.x, y: press.y, origin: "viewport" })
        .down({ button: 0 })
        .move({ x: target.x, y: target.y, origin: "viewport", duration: 300 })
        .perform(true);

    // The floating copy keeps the pointer where it was pressed inside the row, at the row's size.
    await $(".drag-ghost-redline").waitForExist();
    const close = (actual, expected) => Math.abs(actual - expected) <= 1.5;
    // The page draws each move a little later than the pointer gets there.
    const copy = await eventually(
        browser,
        () => windowBox(".drag-ghost-redline"),
        (box) => close(box.y - target.y, rowA.y - press.y),
        "the copy's top edge to keep its distance from the pointer",
    );
    assert.ok(close(copy.x - target.x, rowA.x - press.x), `the copy's left edge lies ${copy.x - target.x} px from the pointer, ${rowA.x - press.x} px expected`);
    assert.ok(close(copy.width, rowA.width), `the copy is ${copy.width} px wide, the row ${rowA.width} px`);
    // B moves up by one row into A's place.
    await eventually(browser, async () => (await windowBox(".redline-row", 1)).y, (y) => close(y, rowA.y), "row B to move up by one row");
    assert.ok(close(rowB.y - rowA.y, rowC.y - rowB.y), "the rows stood one row apart");

    await browser
        .action("pointer", { parameters: { pointerType: "mouse" } })
        .up({ button: 0 })
        .perform();
    await $(".drag-ghost-redline").waitForExist({ reverse: true });
    await eventually(browser, async () => (await stored(browser, "brivel_evals"))[0].redlines, (texts) => texts.join() === "B,C,A,D,E,F", "the order B C A D E F to be stored");
});
