// The batch page, its result drawer with the resume preview, and the favourites page in the real
// application: the preview is the web view's own PDF viewer on the asset protocol, and the file
// checks are the native commands.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { appBinary, artifactsDir, startHarness } from "./harness.mjs";
import { writePdf } from "./pdf.mjs";

let harness;
let browser;
let resumes;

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
    browser = await harness.openApp();
});

after(async () => {
    if (harness) await harness.stop();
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
