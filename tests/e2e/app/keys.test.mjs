// Keys pressed as the system presses them, in the real window: X11 key events that xdotool makes
// on the run's X server reach the application's window as a keyboard's would, and the web view
// names them as it names a keyboard's. Its Shift+Tab comes with the key value "Unidentified" (the
// physical key's code is still "Tab"), which a browser never sends, so only these keys show
// whether a dialog's focus goes round both ways.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { appBinary, startHarness } from "./harness.mjs";
import * as keyboard from "./keyboard.mjs";
import { writePdf } from "./pdf.mjs";
import { dismissWelcome, expectHomePage, fillEvaluation, linkFolder, newEvaluation } from "./ui.mjs";

let harness;
let browser;
let folder;

const { xdotool } = keyboard;
const focusAppWindow = () => keyboard.focusAppWindow(browser, harness);
const focusIsOn = (selector) => keyboard.focusIsOn(browser, selector);

/**
 * In the open dialog, presses each key of the system's keyboard in turn, with its modifiers
 * ("shift+Tab"), and waits after each until the focus is on the element that follows it. Then it
 * closes the dialog by its button, however far the keys came, so that the next test starts on
 * the page behind it.
 */
async function walkDialog(dialog, closeButton, steps) {
    try {
        await focusAppWindow(browser, harness);
        for (const [keys, selector] of steps) {
            xdotool("key", keys);
            await focusIsOn(selector);
        }
    } finally {
        await browser.$(closeButton).click();
        await browser.$(dialog).waitForExist({ reverse: true });
    }
}

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    assert.ok(process.env.DISPLAY, "no X display: run the suite under scripts/with-xvfb");
    harness = await startHarness();
    folder = path.join(harness.home, "简历");
    fs.mkdirSync(folder);
    for (const name of ["张伟_iOS开发_5年.pdf", "刘洋_前端_2年.pdf"]) writePdf(path.join(folder, name), [`Resume ${name.length}`]);
    browser = await harness.openApp();
});

after(async () => {
    if (harness) await harness.stop();
});

test("in the launch dialog Shift+Tab from the close button reaches the start button, and Tab from there the close button", async () => {
    await expectHomePage(browser);
    await dismissWelcome(browser);
    await newEvaluation(browser);
    await fillEvaluation(browser, { name: "Frontend", jd: "React and TypeScript web development" });
    await linkFolder(browser, harness, folder);
    const start = browser.$(".topbar-actions .btn-primary");
    await start.waitForEnabled();
    await start.click();
    await browser.$(".launch-modal").waitForExist();
    await browser.$(".btn-launch-go").waitForEnabled();
    await focusIsOn(".launch-search-input");

    await walkDialog(".launch-modal", ".btn-launch-cancel", [
        // From the search box back to the dialog's first control, the close button.
        ["shift+Tab", ".launch-close"],
        ["shift+Tab", ".btn-launch-go"],
        ["shift+Tab", ".btn-launch-cancel"],
        ["Tab", ".btn-launch-go"],
        ["Tab", ".launch-close"],
        ["Tab", ".launch-search-input"],
    ]);
});

// On the evaluation page of the test above.
test("in a confirmation dialog Shift+Tab from its first button reaches its last, and Tab from there the first", async () => {
    await browser.$(".settings-footer .btn-danger").click();
    await browser.$(".modal-box").waitForExist();
    await focusIsOn(".modal-cancel");

    await walkDialog(".modal-box", ".modal-cancel", [
        ["shift+Tab", ".modal-confirm"],
        ["Tab", ".modal-cancel"],
        ["Tab", ".modal-confirm"],
        ["Tab", ".modal-cancel"],
    ]);
});
