// The frame of the real application as a user meets it: the first start with its welcome card,
// the sidebar's chips, the language, the crash page and the leave guard of the reload key. The
// stand-in service serves the build's (loopback) service base: it scores the batches and keeps
// what the page posts, crash reports among it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { apiBase, appBinary, artifactsDir, serviceIsLocal, startHarness, startStandinAtApiBase, stopProcess } from "./harness.mjs";
import { writePdf } from "./pdf.mjs";
import {
    dismissWelcome,
    eventually,
    expectHomePage,
    fillEvaluation,
    launchAll,
    linkFolder,
    newEvaluation,
    openFromSidebar,
    openTab,
    reloadByKey,
    reloadKeyRefused,
    reloadThrough,
    screenshot,
    stored,
    textOf,
    waitForNewestBatch,
    waitForPath,
    waitForText,
} from "./ui.mjs";

let harness;
let browser;
let standin;
let folder;

async function serviceLog() {
    return (await fetch(`${apiBase.origin}/_standin/log`)).json();
}

async function queueFault(body) {
    const answer = await fetch(`${apiBase.origin}/_standin/faults`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
    assert.equal(answer.status, 200);
}

/** A new evaluation with a job description and the resume folder, from the home page. */
async function readyEvaluation(name) {
    await openFromSidebar(browser, "首页");
    const id = await newEvaluation(browser);
    await fillEvaluation(browser, { name, jd: `${name}的岗位描述` });
    await linkFolder(browser, harness, folder);
    return id;
}

const chipOpacity = async (id) => Number((await browser.$(`.s-chip[data-eval-id="${id}"]`).getCSSProperty("opacity")).value);

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    fs.mkdirSync(artifactsDir, { recursive: true });
    harness = await startHarness();
    if (serviceIsLocal) standin = await startStandinAtApiBase(path.join(harness.root, "service.log"));
    folder = path.join(harness.home, "简历");
    fs.mkdirSync(folder);
    writePdf(path.join(folder, "张伟.pdf"), ["Zhang Wei", "Go, 5 years"]);
    writePdf(path.join(folder, "李娜.pdf"), ["Li Na", "React, 3 years"]);
    browser = await harness.openApp();
});

after(async () => {
    if (harness) await harness.stop();
    if (standin) await stopProcess(standin);
});

test("the first start shows the home page in simplified Chinese under the welcome card, once", async () => {
    await expectHomePage(browser);
    assert.equal(await browser.execute(() => document.documentElement.lang), "zh-CN");
    assert.equal((await browser.$$(".s-chip")).length, 0);
    assert.equal(await textOf(browser, ".onb-card .onb-title"), "欢迎使用澜溪选人");
    await screenshot(browser, "app-welcome-zh-CN");

    await dismissWelcome(browser);
    assert.equal(await browser.execute(() => localStorage.getItem("brivel_onboarding_seen")), "1");
    await reloadByKey(browser);
    await expectHomePage(browser);
    assert.equal(await browser.$(".onb-overlay").isExisting(), false);
});

test("creating an evaluation opens its page with its chip; closing that chip goes home", async () => {
    const id = await newEvaluation(browser);
    const chip = browser.$(`.s-chip[data-eval-id="${id}"]`);
    assert.equal(await textOf(browser, `.s-chip[data-eval-id="${id}"]`), "新");
    assert.match(await chip.getAttribute("class"), /\bactive\b/);

    await chip.moveTo();
    await chip.$(".chip-close").click();
    await waitForPath(browser, /^\/$/);
    await chip.waitForExist({ reverse: true });
    assert.deepEqual(await stored(browser, "brivel_sidebar_closed"), [id]);
    // The evaluation itself stays, on the home page.
    await browser.$(`.eval-row[data-eval-id="${id}"]`).waitForExist();
});

test("a deleted evaluation keeps a dimmed chip, with the deleted word in its tooltip", { skip: !serviceIsLocal }, async () => {
    const id = await readyEvaluation("后端工程师");
    await launchAll(browser);
    await waitForNewestBatch(browser, "已完成");
    await openFromSidebar(browser, "首页");
    assert.equal(await chipOpacity(id), 1);

    await browser.$(`.eval-row[data-eval-id="${id}"] .act-btn`).click();
    await browser.$(".btn-del").click();
    await browser.$('.section-header[data-section="deleted"]').waitForExist();
    await eventually(browser, () => chipOpacity(id), (opacity) => opacity === 0.55, "the chip to dim");
    await browser.$(`.s-chip[data-eval-id="${id}"]`).moveTo();
    await waitForText(browser, ".s-tooltip-float", "后端工程师  · 已删除");
});

test("the language chosen in the settings shows the English home page, in the same page language", async () => {
    await openFromSidebar(browser, "设置");
    await browser.$("//button[contains(@class,'set-nav-item')][normalize-space()='外观']").click();
    await browser.$("select.set-input").selectByAttribute("value", "en");
    await openFromSidebar(browser, "Home");
    await waitForText(browser, "main.main .topbar-title", "All Evaluations");
    assert.equal(await browser.execute(() => document.documentElement.lang), "zh-CN");
    assert.equal((await stored(browser, "brivel_prefs")).locale, "en");

    await openFromSidebar(browser, "Settings");
    await browser.$("//button[contains(@class,'set-nav-item')][normalize-space()='Appearance']").click();
    await browser.$("select.set-input").selectByAttribute("value", "zh-CN");
    await openFromSidebar(browser, "首页");
    await expectHomePage(browser);
});

test("a view that throws shows the crash page and sends exactly one report", { skip: !serviceIsLocal }, async () => {
    const reports = async () => (await serviceLog()).filter((entry) => entry.method === "POST" && entry.path === "/api/crash-reports").map((entry) => entry.body);
    const before = (await reports()).length;
    // Stored records can no longer break a view, so the fault goes into rendering itself: from
    // here on the page cannot create an SVG element, which the new evaluation's chip needs.
    await browser.execute(() => {
        const create = Document.prototype.createElementNS;
        Document.prototype.createElementNS = function (namespace, name, ...rest) {
            if (name === "svg") throw new Error("injected render failure");
            return create.call(this, namespace, name, ...rest);
        };
    });
    await browser.$(".topbar-actions .btn-primary").click();
    await browser.$("[role=alert]").waitForExist();
    assert.match(await textOf(browser, "[role=alert]"), /应用遇到了问题错误已自动上报。请尝试重新启动应用。重新加载/);
    assert.equal(await browser.$(".sidebar").isExisting(), false);
    await screenshot(browser, "app-crash-page");

    // The page posts its reports one at a time, in order: once a report sent after the render
    // failure has arrived, every report of that failure has too.
    await browser.execute(() => window.dispatchEvent(new ErrorEvent("error", { message: "e2e marker", error: new Error("e2e marker") })));
    const sent = await harness.waitFor(async () => {
        const all = (await reports()).slice(before);
        return all.some((report) => report.error_message === "e2e marker") ? all : null;
    }, "the marker's crash report");
    const rendering = sent.slice(0, sent.findIndex((report) => report.error_message === "e2e marker"));
    assert.equal(rendering.length, 1);
    assert.equal(rendering[0].source, "web-client");
    assert.equal(rendering[0].app_version, "0.1.2");
    assert.equal(rendering[0].error_message, "injected render failure");
    assert.match(rendering[0].stack_trace, /\n\nComponent stack:/);

    // The crash page's button loads the page again, at the path it was on: the page of the
    // evaluation whose creation met the failure.
    const at = await browser.execute(() => location.pathname);
    assert.match(at, /^\/evaluation\/E\d{5}$/);
    await reloadThrough(browser, () => browser.$("//button[text()='重新加载']").click());
    await browser.$("#eval-name").waitForExist();
    assert.equal(await browser.execute(() => location.pathname), at);
    await openFromSidebar(browser, "首页");
    await expectHomePage(browser);
});

test("Control with R is not the reload key; Control with r is", async () => {
    await browser.execute(() => {
        window.__keysSeen = [];
        // After the page's own listener, so that it sees what the page did with the key.
        addEventListener("keydown", (event) => window.__keysSeen.push([event.key, event.defaultPrevented]));
        window.__beforeReload = true;
    });
    await browser.keys(["Control", "Shift", "r"]);
    const seen = await eventually(browser, () => browser.execute(() => window.__keysSeen), (keys) => keys.some(([key]) => key === "R"), "the key R");
    assert.deepEqual(seen.find(([key]) => key === "R"), ["R", false]);
    assert.equal(await browser.execute(() => window.__beforeReload ?? null), true);
    await reloadByKey(browser);
    await expectHomePage(browser);
});

// Last: the deleted batch stays "running" in storage, out of every page's reach, for good.
test("the reload key is refused while a batch runs, deleted or not, and not while it is paused", { skip: !serviceIsLocal }, async () => {
    // The service holds every scoring answer back, so the batch keeps running.
    await queueFault({ path: "/score", fault: "delay=120000" });
    const id = await readyEvaluation("运行中");
    await launchAll(browser);
    await harness.waitFor(async () => (await serviceLog()).some((entry) => entry.path === "/score"), "a scoring request at the service");
    assert.equal(await reloadKeyRefused(browser), true);
    // The runner ended with the page; the stored batch stays running, and so does the guard.
    await openTab(browser, "批次记录");
    await waitForText(browser, ".batch-card .status-pill", "评分中");

    await browser.$(".batch-card").click();
    await browser.$("//button[text()='暂停']").click();
    await waitForText(browser, ".running-title", "评测已暂停");
    assert.equal(await reloadKeyRefused(browser), false);

    await browser.$("//button[text()='继续']").click();
    await waitForText(browser, ".batch-meta-bar .status-pill", "评分中");
    await browser.$(`.s-chip[data-eval-id="${id}"]`).click();
    await openTab(browser, "批次记录");
    await browser.$(".batch-item").moveTo();
    await browser.$(".batch-delete-btn").click();
    await browser.$(".modal-confirm.red").click();
    // With no live batch left the pane shows its empty state; the deleted batch runs on.
    await browser.$(".batch-empty").waitForExist();
    assert.equal(await reloadKeyRefused(browser), true);
});
