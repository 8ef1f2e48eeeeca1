// The evaluation page on the real application: a folder of PDF files made here, linked through
// the page's pick button (the test answers the system's folder dialog), the stand-in service on
// the build's (loopback) service base, and batches scored end to end through the native commands.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { apiBase, appBinary, artifactsDir, startHarness, startStandinAtApiBase, stopProcess } from "./harness.mjs";
import { writeNonResumes, writePdf } from "./pdf.mjs";
import {
    dismissWelcome,
    eventually,
    expectHomePage,
    fillEvaluation,
    launchAll,
    linkFolder,
    newEvaluation,
    openTab,
    reloadByKey,
    screenshot,
    stored,
    textOf,
    textsOf,
    waitForNewestBatch,
    waitForText,
} from "./ui.mjs";

const resumeNames = ["张伟_iOS开发_5年.pdf", "刘洋_前端_2年.pdf", "王芳_Android_7年.pdf"];

let harness;
let browser;
let standin;
let folder;

async function serviceLog() {
    const answer = await fetch(`${apiBase.origin}/_standin/log`);
    return (await answer.json()).map((entry) => entry.path);
}

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    fs.mkdirSync(artifactsDir, { recursive: true });
    harness = await startHarness();
    standin = await startStandinAtApiBase(path.join(harness.root, "service.log"));
    folder = path.join(harness.home, "简历");
    writeNonResumes(folder);
    for (const name of resumeNames) writePdf(path.join(folder, name), [`Resume ${name.length} React TypeScript`]);
    browser = await harness.openApp();
});

after(async () => {
    if (harness) await harness.stop();
    if (standin) await stopProcess(standin);
});

test("an evaluation filled on its page launches a batch that the service scores to the end", async () => {
    await expectHomePage(browser);
    await dismissWelcome(browser);
    const id = await newEvaluation(browser);
    await fillEvaluation(browser, {
        name: "Frontend",
        jd: "React and TypeScript web development",
        prefs: [
            { text: "Three years of React", weight: 5 },
            { text: "Open source work", weight: 8 },
        ],
        redlines: ["No web experience"],
    });
    assert.deepEqual((await stored(browser, "brivel_evals"))[0].prefs, [
        { text: "Three years of React", weight: 5 },
        { text: "Open source work", weight: 8 },
    ]);
    assert.equal(await textOf(browser, ".readiness-line"), "还需填写：简历文件夹");
    await linkFolder(browser, harness, folder);
    // The folder's own PDF files only: not the nested one, not the text file.
    assert.deepEqual((await stored(browser, "brivel_evals"))[0].files.map((f) => f.name).sort(), [...resumeNames].sort());
    await waitForText(browser, ".readiness-line", "配置完成，可开始评测");
    await browser.execute(() => document.querySelector(".settings-body")?.scrollTo(0, 0));
    await screenshot(browser, "app-evaluation-config");

    await browser.$(".topbar-actions .btn-primary").click();
    await browser.$(".launch-modal").waitForExist();
    await waitForText(browser, ".launch-selected", "已选 3 / 3 份");
    await browser.$(".launch-search-input").setValue("ly");
    await eventually(browser, async () => (await browser.$$(".pdf-item")).length, (count) => count === 1, "one file to match");
    assert.equal(await textOf(browser, ".pdf-item .pdf-name"), "刘洋_前端_2年.pdf");
    await browser.$(".launch-select-all input").click();
    await waitForText(browser, ".launch-selected", "已选 2 / 3 份");
    await screenshot(browser, "app-evaluation-launch");

    // The draft outlives a reload of the page.
    await reloadByKey(browser);
    await browser.$(".topbar-actions .btn-primary").waitForClickable();
    await browser.$(".topbar-actions .btn-primary").click();
    await browser.$(".launch-modal").waitForExist();
    assert.equal(await browser.$(".launch-search-input").getValue(), "ly");
    assert.equal(await textOf(browser, ".launch-selected"), "已选 2 / 3 份");
    await browser.$(".launch-search-clear").click();
    await eventually(browser, async () => (await browser.$$(".pdf-item")).length, (count) => count === 3, "every file to show");
    assert.equal(await textOf(browser, ".btn-launch-go"), "开始执行 2 份");
    await browser.$(".btn-launch-go").click();

    await browser.$(".launch-modal").waitForExist({ reverse: true });
    await waitForNewestBatch(browser, "已完成");
    assert.equal(await stored(browser, `brivel_launch_draft_${id}`), null);
    const [batch] = await stored(browser, "brivel_batches");
    assert.equal(batch.status, "done");
    assert.deepEqual(batch.candidates.map((c) => c.fileName).sort(), ["张伟_iOS开发_5年.pdf", "王芳_Android_7年.pdf"]);
    assert.ok(batch.candidates.every((c) => c.status === "done" && typeof c.total === "number"));
    assert.match(batch.rubricSnapshotHash, /^sha256:[0-9a-f]{64}$/);
    const log = await serviceLog();
    assert.ok(log.includes("/rubric/compile"));
    assert.equal(log.filter((p) => p === "/score").length, 2);
    await screenshot(browser, "app-evaluation-batches");
});

/** The start button, as the user clicks it, until the launch dialog is there. */
async function openLaunchDialog() {
    await browser.$(".topbar-actions .btn-primary").click();
    await browser.$(".launch-modal").waitForExist();
}

async function closeLaunchDialog() {
    await browser.$(".btn-launch-cancel").click();
    await browser.$(".launch-modal").waitForExist({ reverse: true });
}

const launchChecks = () => browser.execute(() => [...document.querySelectorAll(".pdf-item input")].map((box) => box.checked));

test("the launch dialog reads the folder afresh: a resume added after the link is scored, one removed is not offered", async () => {
    // The last visit left 王芳 out.
    await openLaunchDialog();
    await waitForText(browser, ".launch-selected", "已选 3 / 3 份");
    await browser.$('.pdf-item[data-file="王芳_Android_7年.pdf"]').click();
    await waitForText(browser, ".launch-selected", "已选 2 / 3 份");
    await closeLaunchDialog();

    // On the disk, after the link: one resume taken out of the folder, a new one dropped in.
    fs.rmSync(path.join(folder, "刘洋_前端_2年.pdf"));
    writePdf(path.join(folder, "新人_999.pdf"), ["Resume new React TypeScript"]);

    await openLaunchDialog();
    // The scan's order: names by their UTF-8 bytes.
    const fresh = ["张伟_iOS开发_5年.pdf", "新人_999.pdf", "王芳_Android_7年.pdf"];
    await eventually(browser, () => textsOf(browser, ".pdf-item .pdf-name"), (names) => names.join() === fresh.join(), "the folder's list as it is now");
    // The new resume comes in chosen; the choice of the others stays.
    assert.deepEqual(await launchChecks(), [true, true, false]);
    assert.equal(await textOf(browser, ".launch-selected"), "已选 2 / 3 份");
    const [evaluation] = await stored(browser, "brivel_evals");
    assert.deepEqual([evaluation.resumeCount, evaluation.files.map((f) => f.name)], [3, fresh]);
    await screenshot(browser, "app-evaluation-launch-rescan");

    await browser.$(".btn-launch-go").click();
    await browser.$(".launch-modal").waitForExist({ reverse: true });
    await waitForNewestBatch(browser, "已完成");
    const batches = await stored(browser, "brivel_batches");
    assert.deepEqual(batches[0].fileNames, ["张伟_iOS开发_5年.pdf", "新人_999.pdf"]);
    assert.deepEqual(batches[0].candidates.map((c) => [c.fileName, c.status]).sort(), [
        ["张伟_iOS开发_5年.pdf", "done"],
        ["新人_999.pdf", "done"],
    ]);
    const failures = batches.flatMap((b) => b.candidates).filter((c) => c.status !== "done" || /读取文件失败/.test(c.error ?? ""));
    assert.deepEqual(failures, []);
    const scored = (await (await fetch(`${apiBase.origin}/_standin/log`)).json()).filter((entry) => entry.path === "/score").map((entry) => entry.body.resume_filename);
    assert.equal(scored.filter((name) => name === "新人_999.pdf").length, 1);
    assert.ok(!scored.includes("刘洋_前端_2年.pdf"), JSON.stringify(scored));
});

test("a linked folder that is gone: the launch dialog says so and starts nothing", async () => {
    const moved = `${folder}.moved`;
    fs.renameSync(folder, moved);
    try {
        const before = { evals: await stored(browser, "brivel_evals"), batches: await stored(browser, "brivel_batches") };
        await openLaunchDialog();
        await waitForText(browser, ".launch-status.problem", "找不到这个文件夹，它可能已被移动、重命名或删除，未开始评测。可在「评测配置」中重新选择文件夹。");
        assert.equal(await browser.$(".btn-launch-go").isExisting(), false);
        assert.equal((await browser.$$(".pdf-item")).length, 0);
        await screenshot(browser, "app-evaluation-launch-folder-gone");
        await closeLaunchDialog();
        // Nothing started, and the stored list waits for the folder to come back.
        assert.deepEqual({ evals: await stored(browser, "brivel_evals"), batches: await stored(browser, "brivel_batches") }, before);
    } finally {
        fs.renameSync(moved, folder);
    }
});

test("a running batch refuses archive and delete; duplicate and archive work without one", async () => {
    // The service holds the scoring answers back, so the next batch keeps running.
    await fetch(`${apiBase.origin}/_standin/faults`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ path: "/score", fault: "delay=120000", count: resumeNames.length }),
    });
    await launchAll(browser);
    await waitForText(browser, ".batch-card .status-pill", "评分中");
    await openTab(browser, "评测配置");
    await browser.$(".btn-danger").click();
    await waitForText(browser, ".modal-title", "无法删除");
    await browser.$(".modal-actions button").click();
    await browser.$(".btn-archive").click();
    await waitForText(browser, ".modal-title", "无法归档");
    await browser.$(".modal-actions button").click();
    assert.equal((await stored(browser, "brivel_evals")).length, 1);

    await browser.$(".btn-duplicate").click();
    await eventually(browser, async () => (await stored(browser, "brivel_evals")).map((e) => e.name), (names) => names.length === 2, "the copy");
    assert.deepEqual((await stored(browser, "brivel_evals")).map((e) => e.name), ["Frontend", "Frontend_复制1"]);

    // Once the batch is paused the archive goes through.
    await openTab(browser, "批次记录");
    await browser.$(".batch-card.running").click();
    await browser.$("//button[text()='暂停']").click();
    await waitForText(browser, ".running-title", "评测已暂停");
    await browser.$('.s-chip[data-eval-id="E00001"]').click();
    await browser.$(".btn-archive").waitForClickable();
    await browser.$(".btn-archive").click();
    await browser.$(".modal-confirm").click();
    await browser.$(".settings-body.is-archived").waitForExist();
    assert.equal((await stored(browser, "brivel_evals"))[0].status, "archived");
});
