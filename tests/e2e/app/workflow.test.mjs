// The main road through the real application as a recruiter walks it, from the first screen:
// the welcome card, a new evaluation from the home page, a resume folder linked through the
// page's own pick button, a batch launched and scored by the stand-in service with faults mixed
// in, the ranked results with the drawer and its PDF, a favourite, the workbook export and the
// JSON backup (both read back), then Quit and a new start with everything still there. The
// system's file dialogs cannot be driven, so the test answers them (automation mode only).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { apiBase, appBinary, artifactsDir, patienceMs, startHarness, startStandinAtApiBase, stopProcess } from "./harness.mjs";
import { writeNonResumes, writePdf } from "./pdf.mjs";
import {
    candidateRow,
    dismissWelcome,
    eventually,
    expectHomePage,
    fillEvaluation,
    launchAll,
    linkFolder,
    newEvaluation,
    openFromSidebar,
    screenshot,
    stored,
    textOf,
    textsOf,
    waitForNewestBatch,
    waitForPath,
    waitForText,
} from "./ui.mjs";
import { readWorkbook } from "./xlsx.mjs";

// The resumes, and what the stand-in makes of each: 刘洋 is its sample red-line person.
const resumes = {
    scored: "张伟_Go后端_5年.pdf",
    slow: "李娜_Go后端_3年.pdf",
    redLine: "刘洋_Go后端_4年.pdf",
    unavailable: "王芳_Go后端_2年.pdf",
    brokenAnswer: "陈静_Go后端_6年.pdf",
    unreadable: "杨磊_Go后端_1年.pdf",
};
const errorTexts = {
    [resumes.unavailable]: "服务器暂时不可用（HTTP 503），请稍后重试",
    [resumes.brokenAnswer]: "服务器响应解析失败，可能是版本不匹配，请稍后重试",
    [resumes.unreadable]: "PDF 解析失败，文件可能损坏、加密或不是有效的 PDF",
};
const nameOf = (file) => file.replace(/\.pdf$/, "");
const scoredFiles = [resumes.scored, resumes.slow, resumes.redLine];

const evaluation = {
    name: "Go 后端工程师",
    jd: "负责核心交易系统的设计与开发，熟悉 Go、MySQL 与 Redis，有高并发系统经验。",
    prefs: [
        { text: "三年以上 Go 经验", weight: 8 },
        { text: "有开源项目", weight: 3 },
    ],
    redlines: ["不接受无后端经验的候选人"],
};

let harness;
let browser;
let standin;
let folder;
let exportsDir;
let evalId;
let batchId;
let backup;

async function queueFault(match, fault) {
    const answer = await fetch(`${apiBase.origin}/_standin/faults`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ path: "/score", fault, count: 1, match }),
    });
    assert.equal(answer.status, 200, await answer.text());
}

/** Waits until the file is there and `read` can make sense of it (a write may be under way). */
async function fileRead(file, read) {
    let value;
    await harness.waitFor(() => {
        if (!fs.existsSync(file)) return false;
        value = read(fs.readFileSync(file));
        return true;
    }, `${file} to be written whole`);
    return value;
}

const groupCount = (group) => textOf(browser, `.accordion-section[data-group="${group}"] .accordion-header`);

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    fs.mkdirSync(artifactsDir, { recursive: true });
    harness = await startHarness();
    standin = await startStandinAtApiBase(path.join(harness.root, "service.log"));
    folder = path.join(harness.home, "简历");
    exportsDir = path.join(harness.home, "导出");
    fs.mkdirSync(folder);
    fs.mkdirSync(exportsDir);
    for (const [role, file] of Object.entries(resumes)) {
        if (role === "unreadable") fs.writeFileSync(path.join(folder, file), "%PDF-1.4\nthis file was cut off before its first object");
        else writePdf(path.join(folder, file), [nameOf(file).replace(/[^\x20-\x7e]/g, ""), "Go, MySQL, Redis", "Distributed systems"]);
    }
    writeNonResumes(folder);
    browser = await harness.openApp();
});

after(async () => {
    if (harness) await harness.stop();
    if (standin) await stopProcess(standin);
});

test("the first start shows the home page under the welcome card", async () => {
    await expectHomePage(browser);
    assert.equal(await textOf(browser, ".onb-card .onb-title"), "欢迎使用澜溪选人");
    assert.equal(await textOf(browser, ".eval-empty .btn-primary"), "新建评测");
    await dismissWelcome(browser);
});

test("an evaluation is set up on its page, opened from the home page's button", async () => {
    evalId = await newEvaluation(browser);
    assert.equal(evalId, "E00001");
    await fillEvaluation(browser, evaluation);
    await linkFolder(browser, harness, folder);
    await eventually(browser, () => textOf(browser, ".folder-meta"), (text) => /检测到 6 份 PDF 简历/.test(text ?? ""), "the folder's count of resumes");
    assert.equal(await textOf(browser, ".readiness-line"), "配置完成，可开始评测");

    const [record] = await stored(browser, "brivel_evals");
    assert.deepEqual(
        { name: record.name, chipLabel: record.chipLabel, jd: record.jd, prefs: record.prefs, redlines: record.redlines, folderPath: record.folderPath },
        { ...evaluation, chipLabel: "G", folderPath: folder },
    );
    assert.deepEqual(record.files.map((f) => f.name).sort(), Object.values(resumes).sort());
    // The sidebar's chip of the open evaluation is marked.
    assert.match(await browser.$(`.s-chip[data-eval-id="${evalId}"]`).getAttribute("class"), /\bactive\b/);
    await browser.execute(() => document.querySelector(".settings-body")?.scrollTo(0, 0));
    await screenshot(browser, "workflow-evaluation");
});

test("the launch dialog starts a batch that the stand-in scores to the end, faults and all", async () => {
    await queueFault(resumes.unavailable, "status=503");
    await queueFault(resumes.brokenAnswer, "body=broken");
    await queueFault(resumes.slow, "delay=4000");
    await launchAll(browser);
    batchId = await waitForNewestBatch(browser, "已完成");
    assert.equal(batchId, "B00001");

    const [batch] = await stored(browser, "brivel_batches");
    assert.equal(batch.status, "done");
    assert.equal(batch.progress, 6);
    const byFile = Object.fromEntries(batch.candidates.map((c) => [c.fileName, c]));
    assert.deepEqual(Object.keys(byFile).sort(), Object.values(resumes).sort());
    for (const file of scoredFiles) {
        assert.equal(byFile[file].status, "done", file);
        assert.equal(typeof byFile[file].total, "number", file);
    }
    for (const [file, text] of Object.entries(errorTexts)) assert.deepEqual([byFile[file].status, byFile[file].error], ["error", text], file);
    assert.equal(byFile[resumes.redLine].redLineTriggered, true);

    // Every file was extracted once and every readable one scored once, against the frozen rubric.
    const log = await (await fetch(`${apiBase.origin}/_standin/log`)).json();
    const scores = log.filter((entry) => entry.path === "/score");
    assert.deepEqual(scores.map((entry) => entry.body.resume_filename).sort(), Object.values(resumes).filter((f) => f !== resumes.unreadable).sort());
    assert.ok(scores.every((entry) => entry.body.rubric_snapshot.hash === batch.rubricSnapshotHash));
    const compile = log.filter((entry) => entry.path === "/rubric/compile").at(-1);
    assert.deepEqual(compile.body.hr_preferences, evaluation.prefs);
    assert.deepEqual(compile.body.red_lines, evaluation.redlines);
});

test("the batch page ranks the results and shows each failure's text", async () => {
    await browser.$(".batch-card").click();
    await waitForPath(browser, new RegExp(`^/batch/${batchId}$`));
    await waitForText(browser, ".batch-meta-bar .status-pill", "已完成");
    assert.match(await groupCount("normal"), /正常结果\s*2 人/);
    assert.match(await groupCount("redline"), /踩红线候选人\s*1 人/);
    assert.match(await groupCount("error"), /处理失败\s*3 人/);

    const normal = await browser.execute(() =>
        [...document.querySelectorAll('.accordion-section[data-group="normal"] .candidate-row')].map((row) => ({
            rank: row.querySelector(".c-rank-num").textContent,
            name: row.querySelector(".c-fullname").textContent,
            total: Number(row.querySelector(".c-score-total").textContent),
        })),
    );
    assert.deepEqual(normal.map((r) => r.rank), ["1", "2"]);
    assert.deepEqual(normal.map((r) => r.name).sort(), [nameOf(resumes.scored), nameOf(resumes.slow)].sort());
    assert.ok(normal[0].total >= normal[1].total, JSON.stringify(normal));
    assert.deepEqual(await textsOf(browser, '.accordion-section[data-group="error"] .c-rank-num'), ["!", "!", "!"]);

    for (const [file, text] of Object.entries(errorTexts)) {
        await candidateRow(browser, nameOf(file)).click();
        await waitForText(browser, ".result-drawer.open .drawer-name", nameOf(file));
        await waitForText(browser, ".result-drawer .drawer-error-msg", `评分失败：${text}`);
        assert.equal(await browser.$(".result-drawer .drawer-fav-btn").isExisting(), false);
    }
    await screenshot(browser, "workflow-batch-failed");
});

test("the drawer shows the best candidate's PDF, and its star saves a favourite the favourites page lists", async () => {
    const best = await textOf(browser, '.accordion-section[data-group="normal"] .candidate-row .c-fullname');
    await candidateRow(browser, best).click();
    await waitForText(browser, ".result-drawer.open .drawer-name", best);
    const frame = browser.$(".result-drawer .pdf-iframe");
    await frame.waitForExist();
    assert.equal(await frame.getAttribute("src"), `brivel-asset://localhost/${encodeURIComponent(path.join(folder, `${best}.pdf`))}`);
    await screenshot(browser, "workflow-drawer");

    await browser.$(".drawer-fav-btn").click();
    await browser.$(".drawer-fav-btn.active").waitForExist();
    await openFromSidebar(browser, "收藏简历");
    await waitForText(browser, ".fav-row .fav-col-name", best);
    assert.equal(await textOf(browser, ".fav-row .fav-col-batch"), batchId);
    assert.equal(await textOf(browser, ".fav-row .fav-col-eval"), evaluation.name);
    const [favourite] = await stored(browser, "brivel_favorites");
    assert.equal(await textOf(browser, ".fav-row .fav-col-score"), String(favourite.scores.total));
});

test("the workbook exported from the batch page reads back with its three sheets", async () => {
    // From the favourite's batch link back to its batch page.
    await browser.$(".fav-row .fav-col-batch a").click();
    await waitForPath(browser, new RegExp(`^/batch/${batchId}$`));
    const file = path.join(exportsDir, `batch-${batchId}-结果.xlsx`);
    harness.answerDialogs(file);
    await browser.$(".btn-export").click();
    const sheets = await fileRead(file, readWorkbook);
    assert.deepEqual(sheets.map((s) => s.name), ["综合汇总", "维度明细", "配置快照"]);

    const [summary, dimensions, snapshot] = sheets.map((s) => s.rows);
    const ranked = await textsOf(browser, '.accordion-section[data-group="normal"] .c-fullname');
    const header = summary[0];
    assert.deepEqual(header.slice(0, 12), ["姓名", "文件名", "排名", "总分", "硬实力", "软实力", "综合评价", "优势", "不足", "踩红线", "红线原因", "状态"]);
    const rows = summary.slice(1).map((row) => Object.fromEntries(header.map((title, i) => [title, row[i]])));
    // Display order: the ranked ones, then the red-line one, then the failures.
    assert.deepEqual(
        rows.slice(0, 3).map((r) => [r.文件名, r.排名, r.踩红线]),
        [
            [`${ranked[0]}.pdf`, 1, "否"],
            [`${ranked[1]}.pdf`, 2, "否"],
            [resumes.redLine, "--", "是"],
        ],
    );
    const [batch] = await stored(browser, "brivel_batches");
    for (const row of rows.slice(0, 2)) assert.equal(row.总分, batch.candidates.find((c) => c.fileName === row.文件名).total);
    assert.deepEqual(
        Object.fromEntries(rows.slice(3).map((r) => [r.文件名, [r.总分, r.状态]])),
        Object.fromEntries(Object.entries(errorTexts).map(([f, text]) => [f, ["--", `失败: ${text}`]])),
    );
    // Five dimensions of each of the three scored candidates; none of a failed one.
    assert.equal(dimensions.length, 1 + 3 * 5);
    assert.deepEqual([...new Set(dimensions.slice(1).map((row) => row[1]))].sort(), [...scoredFiles].sort());
    const snap = Object.fromEntries(snapshot.filter((row) => row.length === 2).map(([key, value]) => [key, value]));
    assert.deepEqual(
        [snap.批次ID, snap.评测名称, snap.简历数量, snap.已完成, snap.状态, snap["Rubric 哈希"]],
        [batchId, evaluation.name, 6, 6, "已完成", batch.rubricSnapshotHash],
    );
    assert.ok(snapshot.some((row) => row[0] === evaluation.jd));
    assert.deepEqual(snapshot.filter((row) => /^权重 \d+$/.test(row[0] ?? "")).map(([weight, text]) => [weight, text]), [
        ["权重 8", "三年以上 Go 经验"],
        ["权重 3", "有开源项目"],
    ]);
});

test("the JSON backup written from the settings page reads back with every record", async () => {
    await openFromSidebar(browser, "设置");
    await browser.$("//button[contains(@class,'set-nav-item')][normalize-space()='数据管理']").click();
    await browser.$(".set-content-inner[data-section='data'] .set-btn-outline").waitForClickable();
    const today = new Date();
    const stamp = `${today.getFullYear()}${String(today.getMonth() + 1).padStart(2, "0")}${String(today.getDate()).padStart(2, "0")}`;
    const file = path.join(exportsDir, `brivel-export-${stamp}.json`);
    harness.answerDialogs(file);
    await browser.$(".set-content-inner[data-section='data'] .set-btn-outline").click();
    backup = await fileRead(file, (bytes) => JSON.parse(bytes.toString("utf8")));

    // The record lists first (the profile and the preferences only when ever written), then the stamp.
    const optional = ["brivel_profile", "brivel_prefs"].filter((key) => key in backup);
    assert.deepEqual(Object.keys(backup), ["brivel_evals", "brivel_batches", "brivel_favorites", ...optional, "_exportedAt", "_version"]);
    assert.equal(backup._version, "v0.1.0-beta");
    assert.match(backup._exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    for (const key of ["brivel_evals", "brivel_batches", "brivel_favorites"]) assert.deepEqual(backup[key], await stored(browser, key), key);
    assert.equal(backup.brivel_evals[0].name, evaluation.name);
    assert.equal(backup.brivel_batches[0].candidates.length, 6);
    assert.equal(backup.brivel_favorites.length, 1);
});

test("after Quit and a new start everything is still there", async () => {
    // The driver may lose this script's answer when the window closes.
    await browser.execute(() => window.webkit.messageHandlers.brivelAutomation.postMessage({ menuItem: "quit" })).catch(() => {});
    await harness.waitFor(() => harness.appPid() === null, "the application to quit");
    await harness.closeApp();

    browser = await harness.openApp();
    await expectHomePage(browser);
    assert.equal(await browser.$(".onb-card").isExisting(), false);
    const row = `.eval-row[data-eval-id="${evalId}"]`;
    await waitForText(browser, `${row} .eval-name`, evaluation.name);
    const topThree = [...backup.brivel_batches[0].candidates].sort((a, b) => b.total - a.total).slice(0, 3).map((c) => `${c.name}${c.total}`);
    assert.deepEqual(
        await browser.execute((selector) => [...document.querySelectorAll(`${selector} .top3-item`)].map((item) => item.querySelector(".top3-name").textContent + item.querySelector(".top3-score").textContent), row),
        topThree,
    );
    assert.ok(await browser.$(`.s-chip[data-eval-id="${evalId}"]`).isExisting());
    for (const key of ["brivel_evals", "brivel_batches", "brivel_favorites"]) assert.deepEqual(await stored(browser, key), backup[key], key);

    await openFromSidebar(browser, "收藏简历");
    await waitForText(browser, ".fav-row .fav-col-batch", batchId);
    await browser.$(".fav-row .fav-col-batch a").click();
    await waitForText(browser, ".batch-meta-bar .status-pill", "已完成");
    assert.equal((await browser.$$(".candidate-row")).length, 6);
    await eventually(browser, () => textOf(browser, ".rerun-bar .btn-export"), (text) => text === "导出表格", "the export button", patienceMs);
    await screenshot(browser, "workflow-after-restart");
});
