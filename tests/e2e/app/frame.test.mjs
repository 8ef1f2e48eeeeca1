// The frame's main path on the real application: the web client as the shell serves it, with
// its storage, its reload key and its crash reports. The stand-in below receives what the page
// posts to the build's service base (a loopback address in a development build).
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, test } from "node:test";

import { appBinary, artifactsDir, startHarness } from "./harness.mjs";
import { storedEval } from "./records.mjs";

const home = "brivel://localhost/";
const apiBase = new URL(process.env.BRIVEL_API_BASE ?? "http://127.0.0.1:8787");
// Only a development build posts to loopback, where this suite can stand in for the service.
const serviceIsLocal = apiBase.protocol === "http:" && apiBase.hostname === "127.0.0.1";

let harness;
let browser;
let service;
const posts = [];

// Answers the page's crash reports and usage events on the build's service base, as the service
// would, and keeps what it received.
async function startService() {
    const server = http.createServer((request, response) => {
        const headers = {
            "Access-Control-Allow-Origin": "*",
            "Access-Control-Allow-Headers": "Content-Type",
            "Access-Control-Allow-Methods": "POST",
        };
        if (request.method === "OPTIONS") return response.writeHead(204, headers).end();
        let body = "";
        request.on("data", (chunk) => (body += chunk));
        request.on("end", () => {
            posts.push({ path: request.url, body: JSON.parse(body || "null") });
            response.writeHead(200, { ...headers, "Content-Type": "application/json" }).end("{}");
        });
    });
    // The port is the build's; a run of another checkout may hold it for a while.
    for (const deadline = Date.now() + 120000; ; ) {
        try {
            await new Promise((resolve, reject) => {
                server.once("error", reject);
                server.listen(Number(apiBase.port), apiBase.hostname, resolve);
            });
            return server;
        } catch (error) {
            if (error.code !== "EADDRINUSE" || Date.now() > deadline) throw error;
            await new Promise((resolve) => setTimeout(resolve, 500));
        }
    }
}

function storedValue(value) {
    return typeof value === "string" ? value : JSON.stringify(value);
}

/**
 * A fresh start of the page with exactly these storage items. They are written from a plain file
 * of the same origin, where no client runs that could write them over or keep the page.
 */
async function startWith(items) {
    await browser.url(`${home}favicon.svg`);
    await browser.execute(
        (entries) => {
            localStorage.clear();
            for (const [key, value] of entries) localStorage.setItem(key, value);
        },
        Object.entries(items).map(([key, value]) => [key, storedValue(value)]),
    );
    await browser.url(home);
    await $("#root > *").waitForExist();
}

function $(selector) {
    return browser.$(selector);
}

// The driver's visible text is empty for clipped text and while the welcome card fades in, so
// the checks read the elements' own text.
function textOf(selector) {
    return browser.execute((query) => document.querySelector(query)?.textContent ?? null, selector);
}

function storedBatch(id, evalId, fields = {}) {
    return {
        id, evalId, evalName: "", status: "done", dateStr: "2026-12-01", timeStr: "09:00", endStr: "09:10",
        resumeCount: 1, candidates: [], progress: 0, total: 1, phase: "scoring", runsCount: 1, jdSnapshot: "",
        prefsSnapshot: [], redlinesSnapshot: [], folderSnapshot: "/resumes", fileNames: [], files: [],
        rubricSnapshot: null, rubricSnapshotHash: null, ...fields,
    };
}

const seen = { brivel_onboarding_seen: "1" };

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    if (serviceIsLocal) service = await startService();
    harness = await startHarness();
    browser = await harness.openApp();
});

after(async () => {
    if (harness) await harness.stop();
    if (service) service.close();
});

test("the first start shows the home page in simplified Chinese under the welcome card, once", async () => {
    await startWith({});
    assert.equal(await textOf(".topbar-title"), "全部评测");
    assert.equal(await browser.execute(() => document.documentElement.lang), "zh-CN");
    assert.equal((await browser.$$(".s-chip")).length, 0);
    const card = $(".onb-card");
    assert.equal(await textOf(".onb-card .onb-title"), "欢迎使用澜溪选人");
    fs.mkdirSync(artifactsDir, { recursive: true });
    await browser.saveScreenshot(path.join(artifactsDir, "app-welcome-zh-CN.png"));

    await card.$(".onb-cta").waitForClickable();
    await card.$(".onb-cta").click();
    await card.waitForExist({ reverse: true });
    await browser.refresh();
    await $(".topbar-title").waitForExist();
    assert.equal(await $(".onb-overlay").isExisting(), false);
    assert.equal(await browser.execute(() => localStorage.getItem("brivel_onboarding_seen")), "1");
});

test("creating an evaluation opens its page with its chip; closing that chip goes home", async () => {
    await startWith(seen);
    await $(".topbar-actions .btn-primary").click();
    await browser.waitUntil(async () => (await browser.getUrl()).endsWith("/evaluation/E00001"));
    const chip = $('.s-chip[data-eval-id="E00001"]');
    assert.equal(await textOf('.s-chip[data-eval-id="E00001"]'), "新");
    assert.match(await chip.getAttribute("class"), /\bactive\b/);

    await chip.moveTo();
    await chip.$(".chip-close").click();
    await browser.waitUntil(async () => (await browser.getUrl()) === home);
    await chip.waitForExist({ reverse: true });
    assert.deepEqual(await browser.execute(() => JSON.parse(localStorage.getItem("brivel_sidebar_closed"))), ["E00001"]);
});

test("a deleted evaluation keeps a dimmed chip", async () => {
    await startWith({
        ...seen,
        brivel_evals: [storedEval("E00001", { chipLabel: "后", name: "后端工程师" })],
        brivel_batches: [storedBatch("B00001", "E00001")],
    });
    const chip = $('.s-chip[data-eval-id="E00001"]');
    assert.equal(await chip.getCSSProperty("opacity").then((p) => p.value), 1);
    await $(".act-btn").click();
    await $(".btn-del").click();
    await $('.section-header[data-section="deleted"]').waitForExist();
    await browser.waitUntil(async () => (await chip.getCSSProperty("opacity")).value === 0.55);
});

test("switching the language in storage shows the English home page", async () => {
    await startWith({ ...seen, brivel_prefs: { fontSize: 0, locale: "en" } });
    assert.equal(await textOf(".topbar-title"), "All Evaluations");
    assert.equal(await browser.execute(() => document.documentElement.lang), "zh-CN");
});

test("a view that throws shows the crash page and sends exactly one report", { skip: !serviceIsLocal }, async () => {
    posts.length = 0;
    await startWith(seen);
    // Stored records can no longer break a view, so the fault goes into rendering itself: from
    // here on the page cannot create an SVG element, which the new evaluation's chip needs.
    await browser.execute(() => {
        const create = Document.prototype.createElementNS;
        Document.prototype.createElementNS = function (namespace, name, ...rest) {
            if (name === "svg") throw new Error("injected render failure");
            return create.call(this, namespace, name, ...rest);
        };
    });
    await $(".topbar-actions .btn-primary").click();
    const page = $("[role=alert]");
    await page.waitForExist();
    assert.match(await textOf("[role=alert]"), /应用遇到了问题错误已自动上报。请尝试重新启动应用。重新加载/);
    assert.equal(await $(".sidebar").isExisting(), false);
    const reports = () => posts.filter((post) => post.path === "/api/crash-reports");
    await browser.waitUntil(async () => reports().length > 0, { timeout: 5000 });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(reports().length, 1);
    assert.equal(reports()[0].body.source, "web-client");
    assert.equal(reports()[0].body.app_version, "0.1.2");
    assert.match(reports()[0].body.stack_trace, /\n\nComponent stack:/);
});

// Under automation WebKit goes through with an unload that the page refuses (it shows no prompt,
// whatever the prompt behaviour asked for), so the refusal is read from the unload event itself;
// the preview suite presses the key against a real prompt.
for (const [status, refused] of [["running", true], ["paused", false]]) {
    test(`a ${status} batch in storage ${refused ? "makes" : "does not make"} the page refuse the unload`, async () => {
        await startWith({
            ...seen,
            brivel_evals: [storedEval("E00001")],
            brivel_batches: [storedBatch("B00001", "E00001", { status, deleted: true })],
        });
        const refusedHere = await browser.execute(() => {
            const event = new Event("beforeunload", { cancelable: true });
            window.dispatchEvent(event);
            return event.defaultPrevented;
        });
        assert.equal(refusedHere, refused);
    });
}

test("Control with r reloads the page; Control with R does not", async () => {
    await startWith(seen);
    const pressed = (key) =>
        browser.execute((value) => {
            window.marker = 1;
            const event = new KeyboardEvent("keydown", { key: value, ctrlKey: true, cancelable: true });
            window.dispatchEvent(event);
            return event.defaultPrevented;
        }, key);
    assert.equal(await pressed("R"), false);
    assert.equal(await browser.execute(() => window.marker), 1);
    assert.equal(await pressed("r"), true);
    await browser.waitUntil(async () => (await browser.execute(() => window.marker ?? null)) === null);
});
