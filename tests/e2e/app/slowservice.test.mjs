// A scoring service that takes its time, as a real one does: every answer comes many seconds
// after its call, longer than WebKit keeps the script context of the page's messages while none
// come, and the page makes new calls meanwhile. The application stays up, every answer reaches the
// page, and a batch paused, resumed, aborted and run again keeps every record as it was confirmed.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { apiBase, clearServiceFaults, connectionsTo, queueServiceFault, serviceIsLocal, serviceLog, startHarness } from "./harness.mjs";
import { writePdf } from "./pdf.mjs";
import { batchPatienceMs, dismissWelcome, expectHomePage, fillEvaluation, launchAll, linkFolder, newEvaluation, stored, waitForPath, waitForText } from "./ui.mjs";

// WebKit lets an idle script context go after some seconds; every answer here comes later.
const answerDelayMs = 15500;
// How often the page calls in the first test: each round of calls is made while the one before
// is still waiting for its answers, after WebKit has had the time to let that round's context go.
const callEveryMs = 12500;

let harness;
let browser;
let appPid;

before(async () => {
    if (!serviceIsLocal) return;
    harness = await startHarness({ standinPort: Number(apiBase.port) });
    browser = await harness.openApp();
    await expectHomePage(browser);
    appPid = harness.appPid();
});

after(async () => {
    if (harness) await harness.stop();
});

/**
 * Waits until `check` answers a value, as harness.waitFor does, but ends at once should the
 * application end meanwhile: a crash is the fault these tests look for.
 */
async function whileUp(check, what, timeoutMs = batchPatienceMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        assert.equal(harness.appPid(), appPid, `the application ended while waiting for ${what}`);
        const value = await Promise.resolve().then(check).catch(() => null);
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
}

const delayed = (servicePath) =>
    queueServiceFault(harness.standin.base, { path: servicePath, fault: `delay=${answerDelayMs}`, count: 100000 });

test("answers that come after more than 15 s reach the page, with new calls made before each", { skip: !serviceIsLocal }, async () => {
    await delayed("/score");
    const request = { resume_text: "张伟 Go 后端开发 5 年 分布式 Kubernetes", resume_filename: "张伟.pdf", rubric_snapshot: null };
    // The page's calls, three at a time as a batch's workers make them, none awaited.
    await browser.execute(
        (args, every) => {
            window.__lateAnswers = [];
            const call = () =>
                window.__BRIVEL_SHELL__.invoke("score_resume", args).then(
                    (value) => window.__lateAnswers.push({ value }),
                    (error) => window.__lateAnswers.push({ refused: String(error?.message ?? error) }),
                );
            const three = () => [1, 2, 3].forEach(call);
            three();
            window.__lateCalls = setInterval(three, every);
        },
        { request },
        callEveryMs,
    );
    const answers = await whileUp(async () => {
        const seen = await browser.execute(() => window.__lateAnswers);
        return seen.length >= 12 ? seen : null;
    }, "the answers to four rounds of calls");
    await browser.execute(() => clearInterval(window.__lateCalls));
    for (const answer of answers) {
        assert.equal(answer.refused, undefined);
        assert.equal(typeof answer.value.total_score, "number", JSON.stringify(answer.value).slice(0, 200));
        assert.ok(answer.value.summary.length > 0);
    }
    await expectHomePage(browser);
    await clearServiceFaults(harness.standin.base);
});

test("a batch whose every score takes over 15 s pauses, resumes, aborts and runs again with every record as confirmed", { skip: !serviceIsLocal }, async () => {
    const standin = harness.standin.base;
    const folder = path.join(harness.home, "慢速简历");
    fs.mkdirSync(folder);
    const names = ["陈静", "杨磊", "赵敏", "孙丽", "周杰", "吴昊", "郑爽", "冯磊"];
    for (const name of names) writePdf(path.join(folder, `${name}.pdf`), [`${name} resume`, "Go, Kubernetes"]);
    // The scoring calls of this batch's files (the calls of the test before are logged too).
    const files = new Set(names.map((name) => `${name}.pdf`));
    const scores = async () => (await serviceLog(standin)).filter((entry) => entry.path === "/score" && files.has(entry.body.resume_filename)).length;
    const storedBatch = async (id) => (await stored(browser, "brivel_batches")).find((b) => b.id === id);
    const noCallsUnderWay = () => connectionsTo(appPid, Number(apiBase.port)) === 0;

    await dismissWelcome(browser);
    const evalId = await newEvaluation(browser);
    await fillEvaluation(browser, { name: "慢速服务", jd: "Go 后端开发", prefs: [{ text: "分布式经验", weight: 8 }] });
    await linkFolder(browser, harness, folder);
    await delayed("/score");
    await launchAll(browser);
    await browser.$(".batch-card").click();
    const batchId = (await waitForPath(browser, /^\/batch\/B\d+$/)).slice("/batch/".length);

    // Paused while three calls are under way: their answers come and are stored, no call follows.
    await whileUp(async () => (await scores()) === 3, "three scoring calls under way");
    await browser.$("//button[text()='暂停']").click();
    await waitForText(browser, ".running-title", "评测已暂停");
    const paused = await whileUp(async () => {
        const batch = await storedBatch(batchId);
        return batch.progress === 3 && noCallsUnderWay() ? batch : null;
    }, "the answers of the paused batch to be stored");
    assert.equal(paused.status, "paused");
    assert.equal(await scores(), 3);

    // Resumed, then aborted while the next calls are under way: their answers, which come after
    // the abort, change nothing of the aborted batch but its end time, which the run writes when
    // the last of them has returned.
    await browser.$("//button[text()='继续']").click();
    await whileUp(async () => (await scores()) === 6, "the next three scoring calls under way");
    await browser.$("//button[text()='终止']").click();
    await browser.$(".bd-modal-confirm-red").click();
    await waitForText(browser, ".batch-meta-bar .status-pill", "已终止");
    const aborted = await whileUp(async () => {
        const batch = await storedBatch(batchId);
        return batch.status === "aborted" ? batch : null;
    }, "the batch to be stored aborted");
    await whileUp(noCallsUnderWay, "the answers that come after the abort");
    const { endStr: abortEnd, ...abortedRest } = aborted;
    assert.match(abortEnd, /^\d\d:\d\d$/);
    const { endStr: runEnd, ...afterRest } = await storedBatch(batchId);
    assert.deepEqual(afterRest, abortedRest);
    assert.match(runEnd, /^\d\d:\d\d$/);

    // Run again to the end: every file scored, the batch done, and the evaluation as it was set.
    await browser.$(".btn-rerun").waitForClickable();
    await browser.$(".btn-rerun").click();
    await whileUp(async () => new RegExp(`/batch/${batchId}([?]|$)`).test(await browser.getUrl()), "the batch page again");
    const done = await whileUp(async () => {
        const batch = await storedBatch(batchId);
        return batch.status === "done" ? batch : null;
    }, "the batch run again to end done");
    assert.equal(done.progress, names.length);
    assert.deepEqual(done.candidates.map((c) => [c.fileName, c.status]).sort(), names.map((n) => [`${n}.pdf`, "done"]).sort());
    await waitForText(browser, ".batch-meta-bar .status-pill", "已完成");
    assert.equal((await browser.$$(".candidate-row")).length, names.length);
    const evaluation = (await stored(browser, "brivel_evals")).find((e) => e.id === evalId);
    assert.equal(evaluation.name, "慢速服务");
    assert.equal(evaluation.folderPath, folder);
    assert.equal(harness.appPid(), appPid);
    await clearServiceFaults(standin);
});
