// The batch page, its result drawer with the resume preview, and the favourites page in the real
// application: the preview is the web view's own PDF viewer on the asset protocol, and the file
// checks are the native commands.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { apiBase, appBinary, artifactsDir, invoke, startHarness, startStandinAtApiBase, stopProcess } from "./harness.mjs";
import { writePdf } from "./pdf.mjs";
import { storedEval } from "./records.mjs";

let harness;
let browser;
let resumes;
let standin;

function candidate(name, total, fields = {}) {
    return {
        name,
        fileName: `${name}.pdf`,
        filePath: path.join(resumes, `${name}.pdf`),
        fileSize: fs.existsSync(path.join(resumes, `${name}.pdf`)) ? fs.statSync(path.join(resumes, `${name}.pdf`)).size : 0,
        charCount: 1234,
        status: "done",
        total,
        hardTotal: total - 3,
        softTotal: total - 6,
        dimensions: [{ id: "hard.experience", name_internal: "岗位经验匹配", weight: 0.5, score: total, reason: "经验充分" }],
        summary: "整体匹配",
        pros: ["技术栈契合"],
        cons: ["缺少管理经验"],
        redLineTriggered: false,
        redLineReason: null,
        ...fields,
    };
}

function batch(id, fields) {
    return {
        id,
        evalId: "E00001",
        evalName: "后端工程师",
        status: "done",
        dateStr: "2026-12-01",
        timeStr: "09:00",
        endStr: "09:10",
        resumeCount: 3,
        candidates: [],
        progress: 0,
        total: 3,
        phase: "scoring",
        runsCount: 1,
        jdSnapshot: "负责核心交易系统",
        prefsSnapshot: [],
        redlinesSnapshot: [],
        folderSnapshot: resumes,
        fileNames: [],
        files: [],
        rubricSnapshot: null,
        rubricSnapshotHash: null,
        ...fields,
    };
}

/** Stores the records and opens the page at the path; the client reads the store as it starts. */
async function openWith(records, pagePath) {
    await browser.url("brivel://localhost/");
    await browser.execute((items) => {
        localStorage.clear();
        for (const [key, value] of Object.entries(items)) localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));
    }, records);
    await browser.url(`brivel://localhost${pagePath}`);
}

const stored = (key) => browser.execute((name) => JSON.parse(localStorage.getItem(name) ?? "null"), key);
const row = (name) => browser.$(`//div[contains(@class,"candidate-row")][.//span[@class="c-fullname" and text()="${name}"]]`);
const text = (selector) => browser.execute((s) => document.querySelector(s)?.textContent ?? null, selector);

async function waitForText(selector, expected) {
    return harness.waitFor(async () => (await text(selector)) === expected, `${selector} to read ${expected}`);
}

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    harness = await startHarness();
    resumes = path.join(harness.home, "resumes");
    fs.mkdirSync(resumes);
    writePdf(path.join(resumes, "张伟.pdf"), ["Zhang Wei", "Backend engineer, Go, 5 years", "Distributed systems"]);
    writePdf(path.join(resumes, "王芳.pdf"), ["Wang Fang"]);
    standin = await startStandinAtApiBase(path.join(harness.root, "service.log"));
    browser = await harness.openApp();
});

after(async () => {
    if (harness) await harness.stop();
    if (standin) await stopProcess(standin);
});

test("a result opens the drawer with the PDF shown, and the star saves a favourite the favourites page lists and removes", async () => {
    const evaluation = { id: "E00001", name: "后端工程师", folderPath: resumes, status: "active", deleted: false };
    await openWith(
        {
            brivel_onboarding_seen: "1",
            brivel_evals: [evaluation],
            brivel_batches: [batch("B00002", { candidates: [candidate("王芳", 81), candidate("张伟", 88)], progress: 2 })],
        },
        "/batch/B00002",
    );
    await waitForText(".batch-meta-bar .status-pill", "已完成");
    await (await row("张伟")).click();
    const drawer = await browser.$(".result-drawer.open");
    await drawer.waitForExist();
    await waitForText(".result-drawer .drawer-name", "张伟");

    // The preview is the asset-protocol address of the file, loaded in the frame.
    const frame = await browser.$(".result-drawer .pdf-iframe");
    await frame.waitForExist({ timeout: 10000 });
    const src = await frame.getAttribute("src");
    assert.equal(src, `brivel-asset://localhost/${encodeURIComponent(path.join(resumes, "张伟.pdf"))}`);
    const served = await browser.executeAsync((url, done) => {
        fetch(url)
            .then(async (r) => done({ status: r.status, head: new TextDecoder().decode((await r.arrayBuffer()).slice(0, 5)) }))
            .catch((e) => done({ failure: String(e) }));
    }, src);
    assert.deepEqual(served, { status: 200, head: "%PDF-" });
    await browser.execute(() => document.querySelector(".result-drawer .drawer-pdf-embed").scrollIntoView());
    // Time for the viewer to draw the page before the screenshot.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    fs.mkdirSync(artifactsDir, { recursive: true });
    await browser.saveScreenshot(path.join(artifactsDir, "app-batch-drawer.png"));

    await (await browser.$(".drawer-fav-btn")).click();
    await (await browser.$(".drawer-fav-btn.active")).waitForExist();
    const favorites = await stored("brivel_favorites");
    assert.equal(favorites.length, 1);
    assert.equal(favorites[0].candidateName, "张伟");
    assert.equal(favorites[0].batchId, "B00002");
    assert.equal(favorites[0].filePath, path.join(resumes, "张伟.pdf"));

    // The favourites entry of the sidebar.
    await (await browser.$(`//nav[contains(@class,"sidebar")]//button[@aria-label="收藏简历"]`)).click();
    await waitForText(".fav-row .fav-col-name", "张伟");
    await browser.saveScreenshot(path.join(artifactsDir, "app-favorites.png"));
    await (await browser.$(".fav-row .fav-unfav-btn")).click();
    await (await browser.$(".fav-modal-confirm-red")).click();
    await waitForText(".fav-empty-title", "还没有收藏的简历");
    assert.deepEqual(await stored("brivel_favorites"), []);
});

test("a candidate whose file was deleted shows the missing-file state", async () => {
    const gone = path.join(resumes, "李娜.pdf");
    writePdf(gone, ["Li Na"]);
    const scoredBatch = batch("B00003", { candidates: [candidate("李娜", 75)], progress: 1 });
    fs.rmSync(gone);
    await openWith({ brivel_onboarding_seen: "1", brivel_batches: [scoredBatch] }, "/batch/B00003");
    await (await row("李娜")).click();
    await waitForText(".result-drawer .drawer-pdf-missing", "文件已移动或删除，无法预览");
    // The open buttons stay.
    assert.equal((await browser.$$(".result-drawer .pdf-header-btn")).length, 2);
});

/** The service requests received so far, with their bodies. */
async function serviceLog() {
    return (await fetch(`${apiBase.origin}/_standin/log`)).json();
}

/** Holds back the next `count` scoring answers, so that a run can be watched while it scores. */
async function slowScoring(delayMs, count) {
    await fetch(`${apiBase.origin}/_standin/faults`, { method: "DELETE" });
    const answer = await fetch(`${apiBase.origin}/_standin/faults`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ path: "/score", fault: `delay=${delayMs}`, count }),
    });
    assert.equal(answer.status, 200);
}

const scoredNames = (log) => log.filter((e) => e.path === "/score").map((e) => e.body.resume_filename);
const storedBatch = async (id) => (await stored("brivel_batches")).find((b) => b.id === id);

async function waitForBatch(id, check, what, timeoutMs = 30000) {
    return harness.waitFor(async () => {
        const current = await storedBatch(id);
        return current && check(current) ? current : null;
    }, what, timeoutMs);
}

/** An aborted batch over the folder's files, as a launch whose compile failed leaves it. */
async function abortedBatchOverFolder(id, folder) {
    const scan = await invoke(browser, "scan_folder", { folderPath: folder });
    assert.equal(scan.ok, true, scan.message);
    const files = scan.value.map((pdf) => ({ name: pdf.name, path: pdf.path, size: pdf.size_bytes, charEstimate: Math.min(10000, Math.round(pdf.size_bytes / 8)) }));
    const evaluation = storedEval("E00001", {
        chipLabel: "后", name: "后端工程师", jdPreview: "Go", jd: "Go 后端开发", prefs: [{ text: "分布式经验", weight: 8 }],
        folderPath: folder, resumeCount: files.length, files,
    });
    const record = batch(id, {
        status: "aborted", phase: "preparing", endStr: "09:01", resumeCount: files.length, total: files.length,
        folderSnapshot: folder, fileNames: files.map((f) => f.name), files, abortRequested: false, abortReason: "评分规则编译失败",
    });
    return { evaluation, record, files };
}

test("a rerun shows progress, pause holds the workers, resume finishes with every file once", async () => {
    const folder = path.join(harness.home, "run");
    fs.mkdirSync(folder);
    const names = ["陈静", "杨磊", "赵敏", "孙丽", "周杰"];
    for (const name of names) writePdf(path.join(folder, `${name}.pdf`), [`${name} resume`, "Go, Kubernetes"]);
    await browser.url("brivel://localhost/favicon.svg");
    const { evaluation, record } = await abortedBatchOverFolder("B00010", folder);
    await slowScoring(1500, names.length);
    await openWith({ brivel_onboarding_seen: "1", brivel_evals: [evaluation], brivel_batches: [record] }, "/batch/B00010");

    // The rerun goes through the evaluation page, which comes back here with the batch running.
    await (await browser.$(".btn-rerun")).click();
    // A look that meets one of the two page changes fails and is tried again.
    await harness.waitFor(
        async () => /\/batch\/B00010/.test(await browser.getUrl()) && (await (await browser.$(".running-state")).isExisting()),
        "the batch page again, running",
        15000,
    );
    await waitForText(".running-title", "评分进行中");
    // The tab underline slides into place once the page shows.
    await new Promise((resolve) => setTimeout(resolve, 500));
    await browser.saveScreenshot(path.join(artifactsDir, "app-batch-running.png"));

    await (await browser.$("//button[text()='暂停']")).click();
    await waitForText(".running-title", "评测已暂停");
    // The calls under way when paused come back and are stored; after them no worker starts
    // another: the stored results and the calls made stay equal, and unchanged, for 2 s.
    let settledSince = null;
    let held = null;
    await harness.waitFor(async () => {
        const calls = scoredNames(await serviceLog()).length;
        const { progress } = await storedBatch("B00010");
        const now = Date.now();
        if (progress !== calls || (held !== null && calls !== held)) {
            settledSince = null;
            held = null;
            return false;
        }
        held = calls;
        settledSince ??= now;
        return now - settledSince >= 2000;
    }, "the paused run to settle", 20000);
    assert.ok(held < names.length, `all ${held} files were scored during the pause`);
    assert.equal((await storedBatch("B00010")).status, "paused");

    await (await browser.$("//button[text()='继续']")).click();
    const done = await waitForBatch("B00010", (b) => b.status === "done", "the batch to end done");
    assert.equal(done.progress, names.length);
    const scored = scoredNames(await serviceLog());
    assert.deepEqual([...scored].sort(), names.map((n) => `${n}.pdf`).sort());
    await waitForText(".batch-meta-bar .status-pill", "已完成");
    assert.equal((await browser.$$(".candidate-row")).length, names.length);
    await (await browser.$(".candidate-row")).click();
    await (await browser.$(".result-drawer.open .pdf-iframe")).waitForExist({ timeout: 10000 });
    await browser.execute(() => document.querySelector(".result-drawer .drawer-body").scrollTo(0, 0));
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await browser.saveScreenshot(path.join(artifactsDir, "app-batch-results.png"));
});

test("an abort during scoring ends aborted, and the rerun scores again against the same snapshot", async () => {
    const folder = path.join(harness.home, "abort");
    fs.mkdirSync(folder);
    const names = ["吴昊", "郑爽", "冯磊", "何静"];
    for (const name of names) writePdf(path.join(folder, `${name}.pdf`), [`${name} resume`]);
    await browser.url("brivel://localhost/favicon.svg");
    const { evaluation, record } = await abortedBatchOverFolder("B00020", folder);
    await slowScoring(1500, 2 * names.length);
    await openWith({ brivel_onboarding_seen: "1", brivel_evals: [evaluation], brivel_batches: [record] }, "/batch/B00020");
    await (await browser.$(".btn-rerun")).click();
    await harness.waitFor(
        async () => /\/batch\/B00020/.test(await browser.getUrl()) && (await (await browser.$(".running-state")).isExisting()),
        "the batch page again, running",
        15000,
    );
    const frozen = await waitForBatch("B00020", (b) => b.rubricSnapshot !== null, "the rubric to be frozen");

    await (await browser.$("//button[text()='终止']")).click();
    await (await browser.$(".bd-modal-confirm-red")).click();
    await waitForText(".batch-meta-bar .status-pill", "已终止");
    const aborted = await waitForBatch("B00020", (b) => b.status === "aborted" && b.abortRequested === true, "the batch to end aborted");
    assert.ok(aborted.progress < names.length);
    // Results that come back after the abort are dropped.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.equal((await storedBatch("B00020")).progress, aborted.progress);
    const compilesBefore = (await serviceLog()).filter((e) => e.path === "/rubric/compile").length;
    const scoresBefore = scoredNames(await serviceLog()).length;

    await (await browser.$(".btn-rerun")).click();
    const done = await waitForBatch("B00020", (b) => b.status === "done" && b.runsCount === 3, "the rerun to end done");
    assert.equal(done.progress, names.length);
    assert.equal(done.rubricSnapshot.snapshot_id, frozen.rubricSnapshot.snapshot_id);
    assert.equal(done.rubricSnapshotHash, frozen.rubricSnapshotHash);
    const log = await serviceLog();
    assert.equal(log.filter((e) => e.path === "/rubric/compile").length, compilesBefore);
    const rerunScores = log.filter((e) => e.path === "/score").slice(scoresBefore);
    assert.deepEqual(rerunScores.map((e) => e.body.resume_filename).sort(), names.map((n) => `${n}.pdf`).sort());
    assert.ok(rerunScores.every((e) => e.body.rubric_snapshot.hash === frozen.rubricSnapshotHash));
});
