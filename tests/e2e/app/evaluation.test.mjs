// The evaluation page on the real application: a folder of PDF files made here, the stand-in
// service on the build's (loopback) service base, and a batch scored end to end through the
// native commands. The folder dialog is the system's and cannot be driven, so the folder is
// linked with the real scan command's answer, stored as the page stores a pick.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { apiBase, appBinary, artifactsDir, invoke, startHarness, startStandinAtApiBase, stopProcess } from "./harness.mjs";
import { writePdf } from "./pdf.mjs";
import { storedEval } from "./records.mjs";

const home = "brivel://localhost/";
const resumeNames = ["张伟_iOS开发_5年.pdf", "刘洋_前端_2年.pdf", "王芳_Android_7年.pdf"];

let harness;
let browser;
let standin;
let folder;

async function serviceLog() {
    const answer = await fetch(`${apiBase.origin}/_standin/log`);
    return (await answer.json()).map((entry) => entry.path);
}

function $(selector) {
    return browser.$(selector);
}

function textOf(selector) {
    return browser.execute((query) => document.querySelector(query)?.textContent ?? null, selector);
}

function stored(key) {
    return browser.execute((name) => JSON.parse(localStorage.getItem(name) ?? "null"), key);
}

/** A fresh start of the page at `route` with exactly these storage items. */
async function startWith(items, route) {
    await browser.url(`${home}favicon.svg`);
    await browser.execute(
        (entries) => {
            localStorage.clear();
            for (const [key, value] of entries) localStorage.setItem(key, value);
        },
        Object.entries(items).map(([key, value]) => [key, typeof value === "string" ? value : JSON.stringify(value)]),
    );
    await browser.url(`${home}${route}`);
    await $("#root > *").waitForExist();
}

async function screenshot(name) {
    fs.mkdirSync(artifactsDir, { recursive: true });
    // Under Xvfb the captured frame can lag the page by a paint.
    await browser.pause(300);
    await browser.saveScreenshot(path.join(artifactsDir, `${name}.png`));
}

/** The resume files of the folder as a pick links them, from the native scan. */
async function linkedFiles() {
    const scan = await invoke(browser, "scan_folder", { folderPath: folder });
    assert.equal(scan.ok, true, scan.message);
    return scan.value.map((pdf) => ({ name: pdf.name, path: pdf.path, size: pdf.size_bytes, charEstimate: Math.min(10000, Math.round(pdf.size_bytes / 8)) }));
}

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    harness = await startHarness();
    standin = await startStandinAtApiBase(path.join(harness.root, "service.log"));
    folder = path.join(harness.home, "简历");
    fs.mkdirSync(path.join(folder, "旧"), { recursive: true });
    for (const name of resumeNames) writePdf(path.join(folder, name), [`Resume ${name.length} React TypeScript`]);
    writePdf(path.join(folder, "旧", "不算.pdf"), ["nested"]);
    fs.writeFileSync(path.join(folder, "说明.txt"), "not a resume");
    browser = await harness.openApp();
});

after(async () => {
    if (harness) await harness.stop();
    if (standin) await stopProcess(standin);
});

test("an evaluation filled on its page launches a batch that the service scores to the end", async () => {
    await startWith({ brivel_onboarding_seen: "1", brivel_evals: [storedEval("E00001")] }, "evaluation/E00001");
    const files = await linkedFiles();
    assert.deepEqual(files.map((f) => f.name).sort(), [...resumeNames].sort());
    await startWith(
        { brivel_onboarding_seen: "1", brivel_evals: [storedEval("E00001", { folderPath: folder, resumeCount: files.length, files })] },
        "evaluation/E00001",
    );

    await $("#eval-name").setValue("Frontend");
    await $(".field-textarea").setValue("React and TypeScript web development");
    await $(".add-pref-btn").click();
    await $(".pref-input").setValue("Three years of React");
    await $(".add-pref-btn").click();
    await (await browser.$$(".pref-input"))[1].setValue("Open source work");
    // WebDriver's clear of a field does not reach the page's change handler: the 5 is erased by key.
    await (await browser.$$(".weight-input"))[1].click();
    await browser.keys(["End", "Backspace", "8"]);
    await $(".add-redline-btn").click();
    await $(".redline-input").setValue("No web experience");
    await $("#eval-note").click();
    await browser.waitUntil(async () => (await stored("brivel_evals"))[0].redlines[0] === "No web experience");
    assert.deepEqual((await stored("brivel_evals"))[0].prefs, [
        { text: "Three years of React", weight: 5 },
        { text: "Open source work", weight: 8 },
    ]);
    assert.equal(await textOf(".readiness-line"), "配置完成，可开始评测");
    await browser.execute(() => document.querySelector(".settings-body")?.scrollTo(0, 0));
    await screenshot("app-evaluation-config");

    await $(".topbar-actions .btn-primary").click();
    await $(".launch-modal").waitForExist();
    assert.equal(await textOf(".launch-selected"), "已选 3 / 3 份");
    await $(".launch-search-input").setValue("ly");
    await browser.waitUntil(async () => (await browser.$$(".pdf-item")).length === 1);
    assert.equal(await textOf(".pdf-item .pdf-name"), "刘洋_前端_2年.pdf");
    await $(".launch-select-all input").click();
    assert.equal(await textOf(".launch-selected"), "已选 2 / 3 份");
    await screenshot("app-evaluation-launch");

    // The draft outlives a reload of the page.
    await browser.refresh();
    await $(".topbar-actions .btn-primary").waitForClickable();
    await $(".topbar-actions .btn-primary").click();
    await $(".launch-modal").waitForExist();
    assert.equal(await $(".launch-search-input").getValue(), "ly");
    assert.equal(await textOf(".launch-selected"), "已选 2 / 3 份");
    await $(".launch-search-clear").click();
    await browser.waitUntil(async () => (await browser.$$(".pdf-item")).length === 3);
    assert.equal(await textOf(".btn-launch-go"), "开始执行 2 份");
    await $(".btn-launch-go").click();

    await $(".launch-modal").waitForExist({ reverse: true });
    await browser.waitUntil(async () => (await textOf(".batch-card .status-pill")) === "已完成", { timeout: 30000, timeoutMsg: "the batch did not end done" });
    assert.equal(await stored("brivel_launch_draft_E00001"), null);
    const [batch] = await stored("brivel_batches");
    assert.equal(batch.status, "done");
    assert.deepEqual(batch.candidates.map((c) => c.fileName).sort(), ["张伟_iOS开发_5年.pdf", "王芳_Android_7年.pdf"]);
    assert.ok(batch.candidates.every((c) => c.status === "done" && typeof c.total === "number"));
    assert.match(batch.rubricSnapshotHash, /^sha256:[0-9a-f]{64}$/);
    const log = await serviceLog();
    assert.ok(log.includes("/rubric/compile"));
    assert.equal(log.filter((p) => p === "/score").length, 2);
    await screenshot("app-evaluation-batches");
});

test("a running batch refuses archive and delete; duplicate and archive work without one", async () => {
    const running = {
        id: "B00001", evalId: "E00001", evalName: "Go", status: "running", dateStr: "2026-12-01", timeStr: "09:00", endStr: "",
        resumeCount: 3, candidates: [], progress: 1, total: 3, phase: "scoring", runsCount: 1, jdSnapshot: "Go", prefsSnapshot: [],
        redlinesSnapshot: [], folderSnapshot: folder, fileNames: [], files: [], rubricSnapshot: null, rubricSnapshotHash: null,
    };
    await startWith(
        { brivel_onboarding_seen: "1", brivel_evals: [storedEval("E00001", { name: "Go", jd: "Go" })], brivel_batches: [running] },
        "evaluation/E00001",
    );
    await $(".btn-danger").click();
    assert.equal(await textOf(".modal-title"), "无法删除");
    await $(".modal-actions button").click();
    await $(".btn-archive").click();
    assert.equal(await textOf(".modal-title"), "无法归档");
    await $(".modal-actions button").click();
    assert.equal((await stored("brivel_evals")).length, 1);

    await $(".btn-duplicate").click();
    assert.deepEqual((await stored("brivel_evals")).map((e) => e.name), ["Go", "Go_复制1"]);

    // Once the batch is no longer running the archive goes through.
    await browser.execute(() => {
        const batches = JSON.parse(localStorage.getItem("brivel_batches"));
        batches[0].status = "paused";
        localStorage.setItem("brivel_batches", JSON.stringify(batches));
    });
    await browser.refresh();
    await $(".btn-archive").waitForClickable();
    await $(".btn-archive").click();
    await $(".modal-confirm").click();
    await $(".settings-body.is-archived").waitForExist();
    assert.equal((await stored("brivel_evals"))[0].status, "archived");
});
