// What a user does in the application's window, one step at a time, and what the suites read off
// its screens. Every step is a click or a key on the page; every reading waits for its condition.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { artifactsDir, patienceMs } from "./harness.mjs";

/** Long enough for a whole batch scored on a machine whose every core is busy. */
export const batchPatienceMs = 5 * patienceMs;

// The driver's visible text is empty for clipped text and while an element fades in, so the
// readings take the elements' own text.
export function textOf(browser, selector) {
    return browser.execute((query) => document.querySelector(query)?.textContent ?? null, selector);
}

export function textsOf(browser, selector) {
    return browser.execute((query) => [...document.querySelectorAll(query)].map((element) => element.textContent), selector);
}

/** A stored item of the page, parsed. */
export function stored(browser, key) {
    return browser.execute((name) => JSON.parse(localStorage.getItem(name) ?? "null"), key);
}

/** Waits until `read` answers a value for which `check` holds, and answers that value. */
export async function eventually(browser, read, check, what, timeout = patienceMs) {
    let last;
    try {
        await browser.waitUntil(
            async () => {
                last = await read();
                return check(last);
            },
            { timeout },
        );
    } catch (error) {
        // The message is made once the wait has ended, so that it shows what was seen last.
        throw new Error(`waiting for ${what} ended (${error.message}); last seen: ${JSON.stringify(last)}`, { cause: error });
    }
    return last;
}

export function waitForText(browser, selector, expected, timeout) {
    return eventually(browser, () => textOf(browser, selector), (text) => text === expected, `${selector} to read ${expected}`, timeout);
}

export function waitForPath(browser, pattern) {
    return eventually(browser, () => browser.execute(() => location.pathname), (at) => pattern.test(at), `a path like ${pattern}`);
}

/**
 * A screenshot of the window as the X server shows it, once the page has drawn a frame after the
 * last change. The driver's own screenshot waits for a frame of WebKit's GPU compositor, which
 * the application's view, drawn without one, never makes.
 */
export async function screenshot(browser, name) {
    await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    fs.mkdirSync(artifactsDir, { recursive: true });
    const { x, y, width, height } = await browser.getWindowRect();
    execFileSync("import", ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`, "+repage", path.join(artifactsDir, `${name}.png`)]);
}

const sidebarEntry = (browser, label) => browser.$(`//nav[contains(@class,"sidebar")]//a[@aria-label="${label}"]`);

/** Goes to a page of the sidebar: "首页", "收藏简历" or "设置". */
export async function openFromSidebar(browser, label) {
    await sidebarEntry(browser, label).click();
    await eventually(browser, () => sidebarEntry(browser, label).getAttribute("class"), (classes) => /\bactive\b/.test(classes), `the ${label} entry to be marked`);
}

/**
 * The first check of every suite: the window shows the home page by itself, its title in the
 * main area and the home entry of the sidebar marked.
 */
export async function expectHomePage(browser) {
    await waitForText(browser, "main.main .topbar-title", "全部评测");
    assert.equal(await browser.execute(() => location.pathname), "/");
    assert.match(await sidebarEntry(browser, "首页").getAttribute("class"), /\bactive\b/);
}

/** The welcome card of a first start goes away by its only button. */
export async function dismissWelcome(browser) {
    const card = browser.$(".onb-card");
    await card.$(".onb-cta").waitForClickable();
    await card.$(".onb-cta").click();
    await card.waitForExist({ reverse: true });
}

/** The home page's new-evaluation button: answers the id of the evaluation page it opens. */
export async function newEvaluation(browser) {
    await browser.$(".topbar-actions .btn-primary").click();
    const at = await waitForPath(browser, /^\/evaluation\/E\d{5}$/);
    await browser.$("#eval-name").waitForExist();
    return at.slice("/evaluation/".length);
}

/** A weight field holds "5" at first; the driver's clear does not reach the page, so keys do. */
async function typeWeight(browser, field, weight) {
    await field.click();
    await browser.keys(["End", "Backspace", "Backspace", ...String(weight)]);
}

/**
 * Fills the evaluation page's form as a user types it: the name, the job description, each
 * preference with its weight and each red line, every field left by a click elsewhere.
 */
export async function fillEvaluation(browser, { name, note, jd, prefs = [], redlines = [] }) {
    await browser.$("#eval-name").setValue(name);
    if (note !== undefined) await browser.$("#eval-note").setValue(note);
    await browser.$(".field-textarea").setValue(jd);
    for (const [index, pref] of prefs.entries()) {
        await browser.$(".add-pref-btn").click();
        const fields = () => browser.$$(".pref-input");
        await eventually(browser, async () => (await fields()).length, (count) => count === index + 1, "a new preference row");
        await (await fields())[index].setValue(pref.text);
        await typeWeight(browser, (await browser.$$(".weight-input"))[index], pref.weight);
    }
    for (const [index, line] of redlines.entries()) {
        await browser.$(".add-redline-btn").click();
        const fields = () => browser.$$(".redline-input");
        await eventually(browser, async () => (await fields()).length, (count) => count === index + 1, "a new red-line row");
        await (await fields())[index].setValue(line);
    }
    // Leaving the last field stores the form.
    await browser.$("#eval-note").click();
    await eventually(
        browser,
        async () => (await stored(browser, "brivel_evals")).find((e) => e.name === name),
        (e) => e && e.jd === jd && e.prefs.length === prefs.length && e.redlines.length === redlines.length && (e.redlines.at(-1) ?? "") === (redlines.at(-1) ?? ""),
        "the form to be stored",
    );
}

/** Links the folder through the page's own pick button; the test answers the folder dialog. */
export async function linkFolder(browser, harness, folder) {
    harness.answerDialogs(folder);
    const linked = await browser.$(".folder-path").isExisting();
    await browser.$(linked ? ".change-btn" : ".folder-unbound").click();
    await waitForText(browser, ".folder-path", folder);
}

/** A tab of the page's tab row, by its label. */
export async function openTab(browser, label) {
    const tab = browser.$(`//button[contains(@class,"bv-tab")][normalize-space()="${label}"]`);
    await tab.click();
    await eventually(browser, () => tab.getAttribute("class"), (classes) => /\bactive\b/.test(classes), `the tab ${label}`);
}

/** Opens the launch dialog with the start button and launches every file it offers. */
export async function launchAll(browser) {
    await browser.$(".topbar-actions .btn-primary").click();
    await browser.$(".launch-modal").waitForExist();
    const go = browser.$(".btn-launch-go");
    await go.waitForClickable();
    await go.click();
    await browser.$(".launch-modal").waitForExist({ reverse: true });
    await waitForText(browser, ".bv-tab.active", "批次记录");
}

/** The newest batch card of the evaluation page, once its status reads `status`. */
export async function waitForNewestBatch(browser, status, timeout = batchPatienceMs) {
    await waitForText(browser, ".batch-card .status-pill", status, timeout);
    return textOf(browser, ".batch-card .id-badge");
}

/** From an evaluation's sidebar chip to its newest batch's page; answers that batch's id. */
export async function openNewestBatch(browser, evalId) {
    await browser.$(`.s-chip[data-eval-id="${evalId}"]`).click();
    await openTab(browser, "批次记录");
    const batchId = await browser.execute(() => document.querySelector(".batch-card")?.dataset.batchId);
    await browser.$(".batch-card").click();
    await waitForPath(browser, new RegExp(`^/batch/${batchId}$`));
    return batchId;
}

/** The candidate row of the batch page that bears this name. */
export function candidateRow(browser, name) {
    return browser.$(`//div[contains(@class,"candidate-row")][.//span[@class="c-fullname" and text()="${name}"]]`);
}

/** Presses the reload key (Control with r) and waits until the page has loaded again. */
/**
 * Runs `action`, which loads the page again, and waits until the new page is there. Until then a
 * command can meet the old page as it unloads, which WebKit's driver answers with an error, so
 * the wait reads a mark that only the old page has.
 */
export async function reloadThrough(browser, action) {
    await browser.execute(() => (window.__beforeReload = true));
    await action();
    await eventually(browser, () => browser.execute(() => window.__beforeReload ?? null), (mark) => mark === null, "the page to load again");
    await browser.$("main.main").waitForExist();
}

export function reloadByKey(browser) {
    return reloadThrough(browser, () => browser.keys(["Control", "r"]));
}

/**
 * Presses the reload key and answers whether the page refused to unload. Under automation WebKit
 * shows no prompt and goes through with the unload the page refused, so the page's answer is
 * read from the unload event itself, by a listener after the page's own, and kept in the
 * session's storage across the reload.
 */
export async function reloadKeyRefused(browser) {
    await browser.execute(() => {
        sessionStorage.removeItem("e2e-unload-refused");
        addEventListener("beforeunload", (event) => sessionStorage.setItem("e2e-unload-refused", String(event.defaultPrevented)));
    });
    await reloadByKey(browser);
    return (await browser.execute(() => sessionStorage.getItem("e2e-unload-refused"))) === "true";
}
