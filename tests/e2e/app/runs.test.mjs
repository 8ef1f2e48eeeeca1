// A batch is written by one run at a time, in the real application. The stand-in service holds
// the scoring and compile calls, so that a batch is still under way while the user clears all
// data, or aborts a launch that waits for its rubric and runs the batch again; the held calls are
// then let go one group at a time, and what is stored and sent afterwards is read.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { apiBase, appBinary, clearServiceFaults, connectionsTo, queueServiceFault, releaseHeldCalls, serviceLog, startHarness, startStandinAtApiBase, stopProcess } from "./harness.mjs";
import { writePdf } from "./pdf.mjs";
import {
    batchPatienceMs,
    dismissWelcome,
    eventually,
    expectHomePage,
    fillEvaluation,
    launchAll,
    linkFolder,
    newEvaluation,
    openFromSidebar,
    openTab,
    stored,
    waitForNewestBatch,
    waitForPath,
    waitForText,
} from "./ui.mjs";

let harness;
let browser;
let standin;

const base = apiBase.origin;
const port = Number(apiBase.port);

/** A folder of resumes, each name with a Latin mark of its own by which its held calls are let go. */
function folderOf(name, people) {
    const folder = path.join(harness.home, name);
    fs.mkdirSync(folder);
    for (const person of people) writePdf(path.join(folder, `${person}.pdf`), [`Resume ${person.slice(-3)}`, "Go, distributed systems"]);
    return folder;
}

const scoresOf = async (people) => (await serviceLog(base)).filter((e) => e.path === "/score" && people.includes(e.body.resume_filename.replace(/\.pdf$/, "")));
const compilesOf = async (jd) => (await serviceLog(base)).filter((e) => e.path === "/rubric/compile" && e.body.jd_text === jd);
const storedBatch = async (id) => (await stored(browser, "brivel_batches")).find((b) => b.id === id);
const callsUnderWay = () => connectionsTo(harness.appPid(), port);

function until(check, what, timeout = batchPatienceMs) {
    return harness.waitFor(async () => (await check()) || null, what, timeout);
}

/** The stored batch once `check` holds for it; a wait that ends shows the batch as last seen. */
function batchOnce(id, check, what) {
    return eventually(browser, () => storedBatch(id), (batch) => batch !== undefined && check(batch), what, batchPatienceMs);
}

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    harness = await startHarness();
    standin = await startStandinAtApiBase(path.join(harness.root, "service.log"));
    browser = await harness.openApp();
    await expectHomePage(browser);
    await dismissWelcome(browser);
});

after(async () => {
    if (harness) await harness.stop();
    if (standin) await stopProcess(standin);
});

/** A new evaluation with its job description and folder; answers its id once its own background compile is done. */
async function evaluationOf(name, jd, folder) {
    await openFromSidebar(browser, "首页");
    const id = await newEvaluation(browser);
    await fillEvaluation(browser, { name, jd });
    await linkFolder(browser, harness, folder);
    // The page compiles the description by itself a moment after it was typed; that call must
    // not take the faults queued below for the launch's own.
    await until(async () => (await stored(browser, "brivel_evals")).find((e) => e.id === id)?.rubricCompiledAt, "the page's own compile of the description");
    return id;
}

/** From the evaluation page's batch list to the newest batch's page. */
async function openNewestBatchHere() {
    await openTab(browser, "批次记录");
    const batchId = await browser.execute(() => document.querySelector(".batch-card")?.dataset.batchId);
    await browser.$(".batch-card").click();
    await waitForPath(browser, new RegExp(`^/batch/${batchId}$`));
    return batchId;
}

/** The batch page's abort, confirmed. */
async function abortHere() {
    await browser.$("//button[text()='终止']").click();
    await browser.$(".bd-modal-confirm-red").click();
    await waitForText(browser, ".batch-meta-bar .status-pill", "已终止");
}

test("clearing all data while three scoring calls are out leaves the new batch that takes the id its own results only", async () => {
    await clearServiceFaults(base);
    const clearedPeople = ["陈静_o1", "杨磊_o2", "赵敏_o3", "孙丽_o4", "周杰_o5"];
    const freshPeople = ["王芳_n1", "刘洋_n2"];
    const clearedFolder = folderOf("旧简历", clearedPeople);
    const freshFolder = folderOf("新简历", freshPeople);
    await evaluationOf("后端工程师", "Go 后端开发", clearedFolder);
    await queueServiceFault(base, { path: "/score", fault: "hold", count: 1000 });
    await launchAll(browser);
    await until(async () => (await scoresOf(clearedPeople)).length === 3, "three scoring calls under way");

    await openFromSidebar(browser, "设置");
    await browser.$("//button[contains(@class,'set-nav-item')][normalize-space()='数据管理']").click();
    await browser.$(".set-btn-danger").click();
    await browser.$(".set-modal-confirm-red").click();
    await expectHomePage(browser);
    assert.deepEqual(await stored(browser, "brivel_batches"), []);

    const evalId = await evaluationOf("数据工程师", "数据平台开发", freshFolder);
    assert.equal(evalId, "E00001");
    await launchAll(browser);
    await until(async () => (await scoresOf(freshPeople)).length === 2, "the new batch's two scoring calls");
    const batchId = (await stored(browser, "brivel_batches"))[0].id;
    assert.equal(batchId, "B00001");

    // The cleared run's answers come; nothing else of it goes out, and the new batch's two calls
    // are still held.
    await releaseHeldCalls(base, "_o");
    await until(() => callsUnderWay() === 2, "the cleared run's answers to come back");
    const running = await storedBatch(batchId);
    assert.deepEqual([running.status, running.progress, running.total, running.candidates], ["running", 0, 2, []]);
    assert.notEqual(await browser.execute((key) => localStorage.getItem(key), `brivel_batch_reserve_${batchId}`), null);

    await releaseHeldCalls(base, "_n");
    await waitForNewestBatch(browser, "已完成");
    await until(() => callsUnderWay() === 0, "every call to be answered");
    const done = await storedBatch(batchId);
    assert.equal(done.progress, 2);
    assert.deepEqual(done.candidates.map((c) => c.fileName).sort(), freshPeople.map((p) => `${p}.pdf`).sort());
    assert.equal(done.rubricSnapshot.content.dimensions !== undefined, true);
    assert.equal((await scoresOf(clearedPeople)).length, 3);
    await clearServiceFaults(base);
});

/**
 * A launch whose compile the stand-in holds: the recruiter changes the job description, aborts
 * the launch on its batch page and runs the batch again, whose own compile is held too. Answers
 * the batch's id, once both compiles are under way.
 */
async function abortedAndRerunDuringTheCompile(tag, people, launchFault) {
    const folder = folderOf(`重评${tag}`, people);
    // Each description names the test, and no file: the scoring calls carry the rubric, whose
    // text holds the description, and are let go by the file names they carry.
    const [oldJd, newJd] = [`Go 后端开发 ${tag}`, `Rust 系统开发 ${tag}`];
    await evaluationOf(`重新评测${tag}`, oldJd, folder);
    await queueServiceFault(base, { path: "/rubric/compile", fault: launchFault, count: 1, match: oldJd });
    await queueServiceFault(base, { path: "/rubric/compile", fault: "hold", count: 1000 });
    await launchAll(browser);
    await until(async () => (await compilesOf(oldJd)).length === 2, "the launch's compile");

    await openTab(browser, "评测配置");
    // The driver's clear does not reach the page: the text is selected and typed over.
    await browser.$(".field-textarea").click();
    await browser.keys(["Control", "a"]);
    await browser.$(".field-textarea").addValue(newJd);
    await browser.$("#eval-note").click();
    await eventually(browser, async () => (await stored(browser, "brivel_evals")).at(-1).jd, (jd) => jd === newJd, "the new description to be stored");
    const batchId = await openNewestBatchHere();
    await waitForText(browser, ".running-title", "评测初始化…");
    await abortHere();
    await browser.$(".btn-rerun").click();
    // The rerun compiles the description as it is stored now.
    await until(async () => (await compilesOf(newJd)).length > 0, "the rerun's compile");
    return { batchId, oldJd, newJd };
}

test("a launch aborted and run again while its compile is out leaves one run: one call per file, each with the stored rubric", async () => {
    await clearServiceFaults(base);
    const people = ["吴昊_a1", "郑爽_a2", "冯磊_a3"];
    await queueServiceFault(base, { path: "/score", fault: "hold", count: 1000 });
    const { batchId, oldJd, newJd } = await abortedAndRerunDuringTheCompile("甲", people, "hold");

    // The launch's rubric comes first, then the rerun's.
    await releaseHeldCalls(base, oldJd);
    await releaseHeldCalls(base, newJd);
    await until(async () => (await scoresOf(people)).length === 3, "three scoring calls");
    const [first, second] = people.map((person) => `${person}.pdf`);
    await releaseHeldCalls(base, first);
    await releaseHeldCalls(base, second);
    const partway = await batchOnce(batchId, (batch) => batch.progress === 2, "two results stored");
    assert.equal(partway.status, "running");
    assert.notEqual(await browser.execute((key) => localStorage.getItem(key), `brivel_batch_reserve_${batchId}`), null);

    await releaseHeldCalls(base);
    const done = await batchOnce(batchId, (batch) => batch.status === "done", "the rerun to end done");
    await until(() => callsUnderWay() === 0, "every call to be answered");
    assert.equal(done.progress, 3);
    assert.equal(done.runsCount, 2);
    assert.equal(done.rubricSnapshot.content.dimensions !== undefined, true);
    const scores = await scoresOf(people);
    assert.equal(scores.length, 3);
    assert.ok(scores.every((e) => e.body.rubric_snapshot.hash === done.rubricSnapshotHash));
    const evaluation = (await stored(browser, "brivel_evals")).at(-1);
    assert.equal(evaluation.jd, newJd);
    await waitForText(browser, ".batch-meta-bar .status-pill", "已完成");
    await clearServiceFaults(base);
});

test("a launch whose compile fails after it was aborted and run again leaves the rerun to end done with every result", async () => {
    await clearServiceFaults(base);
    const people = ["何静_f1", "黄磊_f2", "林峰_f3", "高敏_f4", "罗军_f5"];
    const { batchId, oldJd, newJd } = await abortedAndRerunDuringTheCompile("乙", people, "hold;status=503");

    await releaseHeldCalls(base, oldJd);
    await releaseHeldCalls(base, newJd);
    const done = await batchOnce(batchId, (batch) => batch.status === "done", "the rerun to end done");
    await until(() => callsUnderWay() === 0, "every call to be answered");
    assert.equal(done.progress, 5);
    assert.equal(done.total, 5);
    assert.equal(done.abortReason, null);
    assert.deepEqual(done.candidates.map((c) => [c.fileName, c.status]).sort(), people.map((p) => [`${p}.pdf`, "done"]).sort());
    assert.equal((await scoresOf(people)).length, 5);
    await waitForText(browser, ".batch-meta-bar .status-pill", "已完成");
    await clearServiceFaults(base);
});
