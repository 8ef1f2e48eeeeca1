// Typing on the evaluation page when the web view's storage is full, with keys pressed as the
// system presses them (xdotool, see keyboard.mjs). Every key stays in the field, which keeps the
// focus and is marked as not saved; that is told once, beside the page; the title, the breadcrumb
// and the sidebar keep the stored name; nothing breaks and no crash report goes out. The notice
// of a refused click is a dialog that keeps the focus inside it. Once a deletion makes room, the
// typed name is stored and shown everywhere.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { expectNothingBroke, fillStorage, takesOneMoreByte } from "./fullStorage.mjs";
import { appBinary, startHarness, startStandinAtApiBase, stopProcess } from "./harness.mjs";
import { focusAppWindow, focusIsOn, xdotool } from "./keyboard.mjs";
import { dismissWelcome, eventually, expectHomePage, fillEvaluation, newEvaluation, screenshot, stored, textOf, textsOf } from "./ui.mjs";

const storedName = "后端";
const refusedEdit = `对「${storedName}」的修改未保存。`;
const notSavedMark = "未保存（存储空间已满）";

let harness;
let browser;
let standin;
let evalId;

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    assert.ok(process.env.DISPLAY, "no X display: run the suite under scripts/with-xvfb");
    harness = await startHarness();
    // Crash reports go to the service: the stand-in records what reaches it.
    standin = await startStandinAtApiBase(path.join(harness.root, "service.log"));
    browser = await harness.openApp();
    await expectHomePage(browser);
    await dismissWelcome(browser);
    evalId = await newEvaluation(browser);
    await fillEvaluation(browser, { name: storedName, jd: "Go 后端开发，分布式系统", prefs: [{ text: "五年以上 Go 经验，带过团队", weight: 6 }] });
    await fillStorage(browser, 0);
    assert.equal(await takesOneMoreByte(browser), false);
});

after(async () => {
    if (harness) await harness.stop();
    if (standin) await stopProcess(standin);
});

/** What the page shows of the evaluation's name outside its field, and what it stores. */
async function namesShown() {
    const shown = await browser.execute((id) => {
        const chip = document.querySelector(`.s-chip[data-eval-id="${id}"]`);
        return {
            title: document.querySelector(".eval-title")?.textContent ?? null,
            breadcrumb: document.querySelector(".crumb-current")?.textContent ?? null,
            chip: chip?.getAttribute("aria-label") ?? null,
        };
    }, evalId);
    const record = (await stored(browser, "brivel_evals")).find((e) => e.id === evalId);
    return { ...shown, stored: record.name };
}

const everywhere = (name) => ({ title: name, breadcrumb: `${name}(${evalId})`, chip: name, stored: name });

/** The name field's text, whether it has the focus, and the text of the mark that it names. */
function nameField() {
    return browser.execute(() => {
        const field = document.querySelector("#eval-name");
        const mark = document.getElementById(field.getAttribute("aria-describedby") ?? "");
        return { value: field.value, focused: document.activeElement === field, mark: mark?.textContent ?? null };
    });
}

test("at a full storage every key typed in the name stays in the field, which keeps the focus and is marked, and only the field shows the typed name", async () => {
    await browser.$("#eval-name").click();
    await focusAppWindow(browser, harness);
    await focusIsOn(browser, "#eval-name");
    xdotool("key", "End");
    xdotool("type", "abc");

    const field = await eventually(browser, nameField, (now) => now.value === `${storedName}abc`, "the three keys to reach the field");
    assert.deepEqual(field, { value: `${storedName}abc`, focused: true, mark: notSavedMark });
    // Told once, beside the page: no dialog took the focus.
    assert.deepEqual(await textsOf(browser, ".storage-notice-aside .storage-notice-lost li"), [refusedEdit]);
    assert.equal(await browser.$('[role="alertdialog"]').isExisting(), false);
    assert.deepEqual(await namesShown(), everywhere(storedName));
    assert.equal(await textOf(browser, `.s-chip[data-eval-id="${evalId}"]`), storedName.charAt(0));
    await screenshot(browser, "typing-full-storage");

    // Leaving the field is refused too, and not told again; the focus goes where Tab sends it.
    xdotool("key", "Tab");
    await focusIsOn(browser, "#eval-note");
    assert.deepEqual(await textsOf(browser, ".storage-notice-lost li"), [refusedEdit]);
    assert.equal(await browser.$('[role="alertdialog"]').isExisting(), false);
    assert.equal((await nameField()).mark, notSavedMark);
    assert.deepEqual(await namesShown(), everywhere(storedName));
    await expectNothingBroke(browser);
});

// On the page of the test above, its notice still open.
test("at a full storage the notice of a refused click is a dialog that keeps the focus inside it with Tab and Shift+Tab", async () => {
    await browser.$(".btn-duplicate").click();
    await browser.$('[role="alertdialog"]').waitForExist();
    assert.deepEqual(await textsOf(browser, ".storage-notice-lost li"), [refusedEdit, `「${storedName}」的副本未创建。`]);
    assert.equal(await browser.$(".storage-notice-aside").isExisting(), false);
    const button = '[role="alertdialog"] .modal-confirm';
    await focusIsOn(browser, button);
    try {
        await focusAppWindow(browser, harness);
        for (const keys of ["Tab", "shift+Tab", "Tab", "shift+Tab"]) {
            xdotool("key", keys);
            await focusIsOn(browser, button);
        }
    } finally {
        await browser.$(button).click();
        await browser.$(".storage-notice").waitForExist({ reverse: true });
    }
    assert.equal((await stored(browser, "brivel_evals")).length, 1);
    await expectNothingBroke(browser);
});

test("once deleting the preference makes room, the typed name is stored and shown everywhere", async () => {
    await browser.$(".pref-delete").click();
    await eventually(browser, nameField, (now) => now.mark === null, "the name's mark to go");
    const typed = `${storedName}abc`;
    await eventually(browser, namesShown, (shown) => JSON.stringify(shown) === JSON.stringify(everywhere(typed)), "the typed name everywhere");
    assert.equal((await nameField()).value, typed);
    const record = (await stored(browser, "brivel_evals")).find((e) => e.id === evalId);
    assert.deepEqual(record.prefs, []);
    assert.equal(await browser.$(".storage-notice").isExisting(), false);
    await expectNothingBroke(browser);
});
