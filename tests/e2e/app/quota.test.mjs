// The real application at the web view's storage limit (WebKit: 5 MiB an origin, a text that
// holds a character above U+00FF counted two bytes a character). A first session scores a batch
// through the stand-in service; then a filler of Latin letters, stored under a key that is not
// the application's, takes what room is left, and the application starts again on a full
// storage. Each step a user takes there is refused, told in the current language, and shows
// nothing as saved; no screen breaks and no crash report goes out. Then a start with room for a
// new batch and one result: the batch crosses the limit and ends aborted, keeping what it could.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import {
    apiBase,
    appBinary,
    clearServiceFaults,
    queueServiceFault,
    releaseHeldCalls,
    serviceLog,
    startHarness,
    startStandinAtApiBase,
    stopProcess,
} from "./harness.mjs";
import * as fullStorage from "./fullStorage.mjs";
import { writePdf } from "./pdf.mjs";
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
    openTab,
    screenshot,
    stored,
    textOf,
    textsOf,
    waitForNewestBatch,
    waitForPath,
    waitForText,
} from "./ui.mjs";

// Each name ends in a Latin mark of its own, by which the stand-in's held calls are let go.
const resumeNames = ["张伟_r1.pdf", "王芳_r2.pdf", "李娜_r3.pdf", "刘洋_r4.pdf", "陈静_r5.pdf", "杨帆_r6.pdf"];
const waysOut = [
    "在「设置 › 数据管理」中导出 JSON 备份，它保留全部数据",
    "在评测页的「批次记录」中逐个删除批次，再删除该评测，它就移出存储；已删除的评测随最后一个批次移出",
    "备份之后，可在同一页清除所有本地数据，释放全部空间",
];

let harness;
let browser;
let standin;
let evalId;
let folder;

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    harness = await startHarness();
    standin = await startStandinAtApiBase(path.join(harness.root, "service.log"));
    folder = path.join(harness.home, "简历");
    fs.mkdirSync(folder);
    for (const name of resumeNames) writePdf(path.join(folder, name), [`Resume ${name.slice(-6, -4)}`, "Go, distributed systems, 5 years"]);
    browser = await harness.openApp();
    await expectHomePage(browser);
    await dismissWelcome(browser);
    evalId = await newEvaluation(browser);
    await fillEvaluation(browser, { name: "后端工程师", jd: "Go 后端开发，分布式系统", prefs: [{ text: "五年以上 Go", weight: 6 }] });
    await linkFolder(browser, harness, folder);
});

after(async () => {
    if (harness) await harness.stop();
    if (standin) await stopProcess(standin);
});

const { fillerKey } = fullStorage;
const fillStorage = (room) => fullStorage.fillStorage(browser, room);
const takesOneMoreByte = () => fullStorage.takesOneMoreByte(browser);
const expectNothingBroke = () => fullStorage.expectNothingBroke(browser);

/** Quits by the application's menu, as a user does, and starts it again on the same storage. */
async function quitAndStart() {
    // The driver may lose this script's answer when the window closes.
    await browser.execute(() => window.webkit.messageHandlers.brivelAutomation.postMessage({ menuItem: "quit" })).catch(() => {});
    await harness.waitFor(() => harness.appPid() === null, "the application to quit");
    await harness.closeApp();
    browser = await harness.openApp();
    await expectHomePage(browser);
}

/**
 * The application's stored texts, every key but the filler; with `only`, the names of every key
 * and the texts of those keys (the evaluation page stores a fresh compile of its rubric by
 * itself, the same size as the one before).
 */
function storedTexts(only = null) {
    return browser.execute(
        (filler, keys) => {
            const texts = {};
            for (let i = 0; i < localStorage.length; i += 1) {
                const key = localStorage.key(i);
                if (key !== filler) texts[key] = keys === null || keys.includes(key) ? localStorage.getItem(key) : "";
            }
            return texts;
        },
        fillerKey,
        only,
    );
}

/** The notice of a full storage names what was not saved, and the ways out; its button closes it. */
async function expectToldNotSaved(lost, shot = null) {
    await eventually(browser, () => textsOf(browser, ".storage-notice-lost li"), (texts) => JSON.stringify(texts) === JSON.stringify(lost), `the notice to name ${lost}`);
    assert.equal(await textOf(browser, ".storage-notice .modal-title"), "存储空间已满");
    assert.deepEqual(await textsOf(browser, ".storage-notice-ways li"), waysOut);
    if (shot) await screenshot(browser, shot);
    await browser.$(".storage-notice .modal-confirm").click();
    await browser.$(".storage-notice").waitForExist({ reverse: true });
}

/** The bytes the web view counts for a text: two a character once one is above U+00FF. */
const countedBytes = (text) => (/[^\u0000-\u00ff]/.test(text) ? 2 : 1) * text.length;

const scoreCalls = async () => (await serviceLog(apiBase.origin)).filter((entry) => entry.path === "/score");

test("a batch scored while there is room is stored whole, and a filler then takes the rest", async () => {
    await launchAll(browser);
    assert.equal(await waitForNewestBatch(browser, "已完成"), "B00001");
    const [batch] = await stored(browser, "brivel_batches");
    assert.equal(batch.candidates.length, resumeNames.length);
    await fillStorage(0);
    assert.equal(await takesOneMoreByte(), false);

    await quitAndStart();
    // The filler outlived the start, and the start itself needed no room.
    assert.equal(await takesOneMoreByte(), false);
    await expectNothingBroke();
});

test("a new evaluation at a full storage is refused and told, and no page opens for it", async () => {
    const before = await storedTexts();
    await browser.$(".topbar-actions .btn-primary").click();
    await expectToldNotSaved(["新评测未创建。"]);
    assert.equal(await browser.execute(() => location.pathname), "/");
    assert.equal((await browser.$$(".s-chip")).length, 1);
    assert.equal((await browser.$$(".eval-row")).length, 1);
    assert.deepEqual(await storedTexts(), before);
    await expectNothingBroke();
});

test("at a full storage the launch dialog opens, and its launch is refused, told, and uses no batch number", async () => {
    await browser.$(`.s-chip[data-eval-id="${evalId}"]`).click();
    await waitForPath(browser, new RegExp(`^/evaluation/${evalId}$`));
    const launchKeys = ["brivel_batches", "brivel_batch_seq"];
    const before = await storedTexts(launchKeys);
    const calls = (await scoreCalls()).length;

    await browser.$(".topbar-actions .btn-primary").click();
    await browser.$(".launch-modal").waitForExist();
    await waitForText(browser, ".launch-selected", `已选 ${resumeNames.length} / ${resumeNames.length} 份`);
    // A choice in the dialog goes to its draft, which the full storage skips without a word.
    await browser.$(`.pdf-item[data-file="${resumeNames[0]}"]`).click();
    await waitForText(browser, ".launch-selected", `已选 ${resumeNames.length - 1} / ${resumeNames.length} 份`);
    await browser.$(".btn-launch-go").click();
    await expectToldNotSaved(["新批次未启动，也未占用批次编号。"], "quota-launch-refused");

    // The dialog stays, with the choice, for another try once there is room.
    assert.ok(await browser.$(".launch-modal").isExisting());
    assert.equal(await textOf(browser, ".launch-selected"), `已选 ${resumeNames.length - 1} / ${resumeNames.length} 份`);
    await browser.$(".btn-launch-go").waitForEnabled();
    await browser.$(".btn-launch-cancel").click();
    await browser.$(".launch-modal").waitForExist({ reverse: true });
    await openTab(browser, "批次记录");
    assert.deepEqual(await browser.execute(() => [...document.querySelectorAll(".batch-card .id-badge")].map((badge) => badge.textContent)), ["B00001"]);
    assert.deepEqual(await storedTexts(launchKeys), before);
    assert.equal((await scoreCalls()).length, calls);
    await expectNothingBroke();
});

test("a star at a full storage is refused and told, and the result shows no star", async () => {
    await browser.$(".batch-card").click();
    await waitForPath(browser, /^\/batch\/B00001$/);
    const before = await storedTexts(["brivel_favorites", "brivel_batches"]);
    await candidateRow(browser, "张伟_r1").click();
    await browser.$(".result-drawer.open").waitForExist();
    // The drawer slides in; a click while it moves can land beside the star.
    await eventually(
        browser,
        () => browser.execute(() => document.querySelector(".result-drawer").getAnimations().length),
        (running) => running === 0,
        "the drawer to stand still",
    );
    await browser.$(".drawer-fav-btn").click();
    await expectToldNotSaved(["「张伟_r1」的收藏变更未保存。"]);
    assert.equal(await browser.$(".drawer-fav-btn.active").isExisting(), false);
    assert.deepEqual(await storedTexts(["brivel_favorites", "brivel_batches"]), before);
    await openFromSidebar(browser, "收藏简历");
    assert.equal((await browser.$$(".fav-row")).length, 0);
    await expectNothingBroke();
});

test("a profile saved at a full storage is refused and told, with no saved toast, and stays to be saved", async () => {
    await openFromSidebar(browser, "设置");
    const before = await storedTexts(["brivel_profile"]);
    const [name] = await browser.$$(".set-input");
    await name.setValue("何川");
    await browser.$(".set-row-actions .set-btn-primary").click();
    await expectToldNotSaved(["个人资料未保存。"]);
    assert.equal(await browser.$(".set-toast.show").isExisting(), false);
    assert.equal(await browser.$(".set-row-actions .set-btn-primary").isEnabled(), true);
    assert.equal(await name.getValue(), "何川");
    assert.deepEqual(await storedTexts(["brivel_profile"]), before);
    await expectNothingBroke();
});

test("a batch that crosses the limit stops calling at the first result it cannot store, and ends aborted with the rest kept", async () => {
    // Room for the new batch as the first one was before its results (the same files, the same
    // rubric), for the room it keeps for its end, for the launch dialog's draft, and for one and
    // a half results: the first result fits, the second does not.
    const [first] = await stored(browser, "brivel_batches");
    const listEntry = (record) => countedBytes(`${JSON.stringify(record)},`);
    const launched = listEntry({ ...first, candidates: [] });
    const result = Math.max(...first.candidates.map(listEntry));
    // The batch brings its slot of the room kept for deletions (108 bytes) along.
    const endRoom = countedBytes("brivel_batch_reserve_B00002") + 2 * 1024 + 108;
    const draft = countedBytes(`brivel_launch_draft_${evalId}`) + countedBytes(JSON.stringify({ checkedByName: Object.fromEntries(resumeNames.map((n) => [n, true])), search: "" }));
    await fillStorage(launched + endRoom + draft + Math.round(1.5 * result));
    await quitAndStart();

    // The service holds every scoring call until the test lets it answer.
    await queueServiceFault(apiBase.origin, { path: "/score", fault: "hold", count: resumeNames.length });
    try {
        await browser.$(`.s-chip[data-eval-id="${evalId}"]`).click();
        await waitForPath(browser, new RegExp(`^/evaluation/${evalId}$`));
        const before = (await scoreCalls()).length;
        await launchAll(browser);
        const sent = () => scoreCalls().then((calls) => calls.slice(before).map((call) => call.body.resume_filename));
        const [firstSent] = await eventually(browser, sent, (names) => names.length === 3, "three scoring calls under way");

        // The first answer is stored; its worker takes the next file.
        await releaseHeldCalls(apiBase.origin, firstSent.slice(-6));
        await eventually(browser, async () => (await stored(browser, "brivel_batches"))[0].candidates, (candidates) => candidates.length === 1, "the first result to be stored");
        await eventually(browser, sent, (names) => names.length === 4, "a fourth scoring call");
        // The next answers find no room: the run stops taking files, and stores its end.
        await releaseHeldCalls(apiBase.origin);
        await expectToldNotSaved(["批次 B00002 已终止：3 份评分结果未能保存，2 份简历未评分。"], "quota-batch-stopped");
        await waitForText(browser, ".batch-card .status-pill", "已终止");
        assert.match(await textOf(browser, ".batch-card .aborted-note"), / · 本地存储空间已满，评分已停止$/);

        const [batch] = await stored(browser, "brivel_batches");
        assert.equal(batch.id, "B00002");
        assert.equal(batch.status, "aborted");
        assert.equal(batch.abortReason, "本地存储空间已满，评分已停止");
        assert.deepEqual(batch.candidates.map((c) => c.fileName), [firstSent]);
        assert.equal(batch.progress, 1);
        assert.equal(await stored(browser, "brivel_batch_reserve_B00002"), null);
        // Two files were never sent.
        assert.equal((await sent()).length, 4);

        // The batch page shows the one stored result, and nothing else as scored.
        await browser.$(".batch-card").click();
        await waitForPath(browser, /^\/batch\/B00002$/);
        await waitForText(browser, ".batch-meta-bar .status-pill", "已终止");
        assert.deepEqual(await textsOf(browser, ".candidate-row .c-fullname"), [firstSent.slice(0, -4)]);
        await expectNothingBroke();
    } finally {
        await clearServiceFaults(apiBase.origin);
    }
});

/** The settings' figure of the storage the application takes, in MB, as the Data Management section shows it. */
async function storageFigure() {
    await openFromSidebar(browser, "设置");
    await browser.$("//button[contains(@class,'set-nav-item')][normalize-space()='数据管理']").click();
    const text = await eventually(browser, () => textsOf(browser, ".set-row-desc"), (texts) => texts.some((t) => t.endsWith("MB（localStorage）")), "the storage figure");
    return Number(/约 ([\d.]+) MB/.exec(text.find((t) => t.endsWith("MB（localStorage）")))[1]);
}

/** Deletes the first live batch of the evaluation page's batches tab, as a user does: its button shows on hover. */
async function deleteFirstBatch() {
    const [card] = await browser.$$(".batch-list > .batch-item");
    const batchId = await card.$(".batch-card").getAttribute("data-batch-id");
    await card.moveTo();
    await card.$(".batch-delete-btn").click();
    await waitForText(browser, ".modal-title", `删除批次 ${batchId}？`);
    await browser.$(".modal-confirm.red").click();
    return batchId;
}

/** Whether the notice of a full storage shows. */
const refusalTold = () => browser.$(".storage-notice").isExisting();

/**
 * Every live batch of the evaluation page, deleted one by one with no byte free before each:
 * none is refused (a soft delete draws on the room kept for it and leaves none free).
 */
async function deleteBatchesOneByOne(count) {
    for (let left = count; left > 0; left -= 1) {
        assert.equal(await takesOneMoreByte(), false, "the storage is full before the deletion");
        const batchId = await deleteFirstBatch();
        const [told] = await eventually(
            browser,
            async () => [await refusalTold(), (await browser.$$(".batch-list > .batch-item")).length],
            ([refused, shown]) => refused || shown === left - 1,
            `${batchId} to leave the list`,
        );
        assert.equal(told, false, `deleting ${batchId} was refused`);
    }
}

const storedIds = async (key) => (await stored(browser, key)).map((record) => record.id);

test("at 0 bytes free the way out that the notice names goes through, and frees the evaluation's room", async () => {
    // A second evaluation with a batch, made while there was room.
    await browser.execute((key) => localStorage.removeItem(key), fillerKey);
    await openFromSidebar(browser, "首页");
    const second = await newEvaluation(browser);
    await fillEvaluation(browser, { name: "前端工程师", jd: "React 前端开发" });
    await linkFolder(browser, harness, folder);
    await launchAll(browser);
    await waitForNewestBatch(browser, "已完成");
    await fillStorage(0);
    const fullFigure = await storageFigure();

    // The notice names the way out.
    await openFromSidebar(browser, "首页");
    await browser.$(".topbar-actions .btn-primary").click();
    await expectToldNotSaved(["新评测未创建。"], "quota-way-out");

    // An evaluation with batches: its batches one by one on its batches tab, then the evaluation.
    await browser.$(`.s-chip[data-eval-id="${second}"]`).click();
    await openTab(browser, "批次记录");
    await deleteBatchesOneByOne(1);
    await browser.$(".batch-empty").waitForExist();
    await openTab(browser, "评测配置");
    assert.equal(await takesOneMoreByte(), false);
    await browser.$(".settings-footer .btn-danger").click();
    await browser.$(".modal-confirm.red").click();
    await waitForPath(browser, /^\/$/);
    assert.equal(await refusalTold(), false);
    assert.deepEqual(await storedIds("brivel_evals"), [evalId]);
    assert.deepEqual(await storedIds("brivel_batches"), ["B00002", "B00001"]);
    assert.ok((await storageFigure()) < fullFigure);

    // An evaluation deleted while it had batches, then opened from the home page's deleted
    // section: its batches one by one, the last taking it along.
    await fillStorage(0);
    await openFromSidebar(browser, "首页");
    await browser.$(`.eval-row[data-eval-id="${evalId}"]`).moveTo();
    await browser.$(`.eval-row[data-eval-id="${evalId}"] .act-btn`).click();
    await browser.$(".btn-del").click();
    const [told] = await eventually(
        browser,
        async () => [await refusalTold(), await browser.$('.section-header[data-section="deleted"]').isExisting()],
        ([refused, moved]) => refused || moved,
        "the evaluation to move to the deleted section",
    );
    assert.equal(told, false, "deleting the evaluation was refused");
    // Its soft delete took less than the slot it gave up: the storage is filled again.
    await fillStorage(0);
    await browser.$('.section-header[data-section="deleted"]').click();
    await browser.$(`.eval-row[data-eval-id="${evalId}"]`).click();
    await waitForPath(browser, new RegExp(`^/evaluation/${evalId}$`));
    await waitForText(browser, ".eval-status-badge", "已删除");
    await openTab(browser, "批次记录");
    await deleteBatchesOneByOne(2);
    await expectHomePage(browser);
    assert.equal(await refusalTold(), false);
    assert.deepEqual(await storedIds("brivel_evals"), []);
    assert.deepEqual(await storedIds("brivel_batches"), []);

    // The room is free: the figure has fallen, and a new evaluation is created.
    assert.ok((await storageFigure()) < fullFigure);
    await openFromSidebar(browser, "首页");
    await newEvaluation(browser);
    assert.deepEqual(await storedIds("brivel_evals"), ["E00003"]);
    await expectNothingBroke();
});

