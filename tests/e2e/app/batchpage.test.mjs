// The batch page, its result drawer with the resume preview, and the favourites page in the real
// application: the preview is the web view's own PDF viewer on the asset protocol, and the file
// checks are the native commands. Every batch is launched from an evaluation page against the
// stand-in service, whose faults make a launch fail or a scoring run slow.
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
    serviceLog as harnessServiceLog,
    startHarness,
    startStandinAtApiBase,
    stopProcess,
} from "./harness.mjs";
import { focusAppWindow, focusIsOn, xdotool } from "./keyboard.mjs";
import { writePdf } from "./pdf.mjs";
import {
    candidateRow,
    dismissWelcome,
    expectHomePage,
    fillEvaluation,
    launchAll,
    linkFolder,
    newEvaluation,
    openFromSidebar,
    openNewestBatch,
    screenshot,
    stored,
    batchPatienceMs,
    waitForNewestBatch,
    waitForText,
} from "./ui.mjs";

let harness;
let browser;
let resumes;
let standin;
let resumesEval;

const waitForTextOf = (selector, expected) => waitForText(browser, selector, expected);

/** A new evaluation of the folder from the home page, and a batch of every file launched on it. */
async function launchOn(name, folder) {
    await openFromSidebar(browser, "首页");
    const id = await newEvaluation(browser);
    await fillEvaluation(browser, { name, jd: "Go 后端开发", prefs: [{ text: "分布式经验", weight: 8 }] });
    await linkFolder(browser, harness, folder);
    await launchAll(browser);
    return id;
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
    await expectHomePage(browser);
    await dismissWelcome(browser);
});

after(async () => {
    if (harness) await harness.stop();
    if (standin) await stopProcess(standin);
});

test("a result opens the drawer with the PDF shown, and the star saves a favourite the favourites page lists and removes", async () => {
    resumesEval = await launchOn("后端工程师", resumes);
    await waitForNewestBatch(browser, "已完成");
    const batchId = await openNewestBatch(browser, resumesEval);
    await waitForTextOf(".batch-meta-bar .status-pill", "已完成");
    await candidateRow(browser, "张伟").click();
    await browser.$(".result-drawer.open").waitForExist();
    await waitForTextOf(".result-drawer .drawer-name", "张伟");

    // The preview is the asset-protocol address of the file, loaded in the frame.
    const frame = await browser.$(".result-drawer .pdf-iframe");
    await frame.waitForExist();
    const src = await frame.getAttribute("src");
    assert.equal(src, `brivel-asset://localhost/${encodeURIComponent(path.join(resumes, "张伟.pdf"))}`);
    const served = await browser.executeAsync((url, done) => {
        fetch(url)
            .then(async (r) => done({ status: r.status, head: new TextDecoder().decode((await r.arrayBuffer()).slice(0, 5)) }))
            .catch((e) => done({ failure: String(e) }));
    }, src);
    assert.deepEqual(served, { status: 200, head: "%PDF-" });
    await browser.execute(() => document.querySelector(".result-drawer .drawer-pdf-embed").scrollIntoView());
    await screenshot(browser, "app-batch-drawer");

    await (await browser.$(".drawer-fav-btn")).click();
    await (await browser.$(".drawer-fav-btn.active")).waitForExist();
    const favorites = await stored(browser, "brivel_favorites");
    assert.equal(favorites.length, 1);
    assert.equal(favorites[0].candidateName, "张伟");
    assert.equal(favorites[0].batchId, batchId);
    assert.equal(favorites[0].filePath, path.join(resumes, "张伟.pdf"));

    await openFromSidebar(browser, "收藏简历");
    await waitForTextOf(".fav-row .fav-col-name", "张伟");
    await screenshot(browser, "app-favorites");
    await (await browser.$(".fav-row .fav-unfav-btn")).click();
    await (await browser.$(".fav-modal-confirm-red")).click();
    await waitForTextOf(".fav-empty-title", "还没有收藏的简历");
    assert.deepEqual(await stored(browser, "brivel_favorites"), []);
});

test("a candidate whose file was deleted shows the missing-file state", async () => {
    fs.rmSync(path.join(resumes, "王芳.pdf"));
    await openNewestBatch(browser, resumesEval);
    await candidateRow(browser, "王芳").click();
    await waitForTextOf(".result-drawer .drawer-pdf-missing", "文件已移动或删除，无法预览");
    // The open buttons stay.
    assert.equal((await browser.$$(".result-drawer .pdf-header-btn")).length, 2);
});

/** The service requests received so far, with their bodies. */
const serviceLog = () => harnessServiceLog(apiBase.origin);
const queueFault = (fault) => queueServiceFault(apiBase.origin, fault);

/** Holds the next `count` scoring calls under way until released, however slow the machine. */
async function holdScoring(count) {
    await clearServiceFaults(apiBase.origin);
    await queueFault({ path: "/score", fault: "hold", count });
}

const scoredNames = (log) => log.filter((e) => e.path === "/score").map((e) => e.body.resume_filename);
/** The scoring calls made for these candidates' files. */
const scoredOf = (names, log) => scoredNames(log).filter((file) => names.includes(file.replace(/\.pdf$/, "")));
const storedBatch = async (id) => (await stored(browser, "brivel_batches")).find((b) => b.id === id);

async function waitForBatch(id, check, what, timeoutMs = batchPatienceMs) {
    return harness.waitFor(async () => {
        const current = await storedBatch(id);
        return current && check(current) ? current : null;
    }, what, timeoutMs);
}

/**
 * A batch over the folder's files that a failed compile left aborted, on its own page. Every
 * compile fails until then: the page's own background compile may come before the launch's.
 */
async function abortedBatchOverFolder(name, folder) {
    await queueFault({ path: "/rubric/compile", fault: "status=503" });
    const id = await launchOn(name, folder);
    await waitForNewestBatch(browser, "已终止");
    await clearServiceFaults(apiBase.origin);
    return openNewestBatch(browser, id);
}

test("a rerun shows progress, pause holds the workers, resume finishes with every file once", async () => {
    const folder = path.join(harness.home, "run");
    fs.mkdirSync(folder);
    const names = ["陈静", "杨磊", "赵敏", "孙丽", "周杰"];
    for (const name of names) writePdf(path.join(folder, `${name}.pdf`), [`${name} resume`, "Go, Kubernetes"]);
    const id = await abortedBatchOverFolder("重跑", folder);
    await holdScoring(3);
    const ofThisRun = (log) => scoredOf(names, log);

    // The rerun goes through the evaluation page, which comes back here with the batch running.
    await (await browser.$(".btn-rerun")).click();
    // A look that meets one of the two page changes fails and is tried again.
    await harness.waitFor(
        async () => new RegExp(`/batch/${id}`).test(await browser.getUrl()) && (await (await browser.$(".running-state")).isExisting()),
        "the batch page again, running",
    );
    await waitForTextOf(".running-title", "评分进行中");
    await screenshot(browser, "app-batch-running");

    // Each of the three workers has a call under way, which the stand-in holds.
    await harness.waitFor(async () => ofThisRun(await serviceLog()).length === 3, "three scoring calls under way");
    await (await browser.$("//button[text()='暂停']")).click();
    await waitForTextOf(".running-title", "评测已暂停");
    await releaseHeldCalls(apiBase.origin);
    // The calls under way when paused come back and are stored; then the run holds: no call made
    // for the other files, and none that is not stored.
    const held = await harness.waitFor(async () => {
        const calls = ofThisRun(await serviceLog()).length;
        const { progress } = await storedBatch(id);
        return progress === calls ? calls : null;
    }, "the calls under way to be stored");
    assert.equal(held, 3, `${held} files were scored during the pause`);
    assert.equal((await storedBatch(id)).status, "paused");
    assert.equal(ofThisRun(await serviceLog()).length, held);

    await (await browser.$("//button[text()='继续']")).click();
    const done = await waitForBatch(id, (b) => b.status === "done", "the batch to end done");
    assert.equal(done.progress, names.length);
    assert.deepEqual(ofThisRun(await serviceLog()).sort(), names.map((n) => `${n}.pdf`).sort());
    await waitForTextOf(".batch-meta-bar .status-pill", "已完成");
    assert.equal((await browser.$$(".candidate-row")).length, names.length);
    await (await browser.$(".candidate-row")).click();
    await (await browser.$(".result-drawer.open .pdf-iframe")).waitForExist();
    await browser.execute(() => document.querySelector(".result-drawer .drawer-body").scrollTo(0, 0));
    await screenshot(browser, "app-batch-results");
});

test("an abort during scoring ends aborted, and the rerun scores again against the same snapshot", async () => {
    const folder = path.join(harness.home, "abort");
    fs.mkdirSync(folder);
    const names = ["吴昊", "郑爽", "冯磊", "何静"];
    for (const name of names) writePdf(path.join(folder, `${name}.pdf`), [`${name} resume`]);
    const id = await abortedBatchOverFolder("终止", folder);
    await holdScoring(3);
    await (await browser.$(".btn-rerun")).click();
    await harness.waitFor(
        async () => new RegExp(`/batch/${id}`).test(await browser.getUrl()) && (await (await browser.$(".running-state")).isExisting()),
        "the batch page again, running",
    );
    const frozen = await waitForBatch(id, (b) => b.rubricSnapshot !== null, "the rubric to be frozen");
    const ofThisRun = (log) => scoredOf(names, log);
    await harness.waitFor(async () => ofThisRun(await serviceLog()).length === 3, "three scoring calls under way");

    await (await browser.$("//button[text()='终止']")).click();
    await (await browser.$(".bd-modal-confirm-red")).click();
    await waitForTextOf(".batch-meta-bar .status-pill", "已终止");
    const aborted = await waitForBatch(id, (b) => b.status === "aborted" && b.abortRequested === true, "the batch to end aborted");
    assert.ok(aborted.progress < names.length);
    await releaseHeldCalls(apiBase.origin);
    const compilesBefore = (await serviceLog()).filter((e) => e.path === "/rubric/compile").length;
    const scoresBefore = scoredNames(await serviceLog()).length;

    await (await browser.$(".btn-rerun")).click();
    const done = await waitForBatch(id, (b) => b.status === "done" && b.runsCount === 3, "the rerun to end done");
    assert.equal(done.progress, names.length);
    assert.equal(done.rubricSnapshot.snapshot_id, frozen.rubricSnapshot.snapshot_id);
    assert.equal(done.rubricSnapshotHash, frozen.rubricSnapshotHash);
    const log = await serviceLog();
    assert.equal(log.filter((e) => e.path === "/rubric/compile").length, compilesBefore);
    const rerunScores = log.filter((e) => e.path === "/score").slice(scoresBefore);
    assert.deepEqual(rerunScores.map((e) => e.body.resume_filename).sort(), names.map((n) => `${n}.pdf`).sort());
    assert.ok(rerunScores.every((e) => e.body.rubric_snapshot.hash === frozen.rubricSnapshotHash));
});

test("a drawer opened with Enter from the first of 122 rows takes the focus, comes next after its row under Tab, and gives the focus back as it closes", async () => {
    const folder = path.join(harness.home, "many");
    fs.mkdirSync(folder);
    const names = Array.from({ length: 122 }, (_, i) => `应聘者${String(i + 1).padStart(3, "0")}`);
    for (const name of names) writePdf(path.join(folder, `${name}.pdf`), [`${name} resume`, "Go, Kubernetes"]);
    const evalId = await launchOn("键盘", folder);
    await waitForNewestBatch(browser, "已完成");
    await openNewestBatch(browser, evalId);
    await waitForTextOf(".batch-meta-bar .status-pill", "已完成");
    const rows = await browser.execute(() =>
        [...document.querySelectorAll(".candidate-row")].map((row) => ({ key: row.dataset.candidateKey, name: row.querySelector(".c-fullname").textContent })),
    );
    assert.equal(rows.length, names.length);
    const [first, second] = rows;
    const rowOf = ({ key }) => `.candidate-row[data-candidate-key="${key}"]`;
    // The first candidate's file has gone: the drawer ends with the two open buttons, and shows
    // no preview, whose viewer has controls of its own that Tab would visit.
    fs.rmSync(path.join(folder, first.key));
    const press = async (key, selector) => {
        xdotool("key", key);
        await focusIsOn(browser, selector);
    };

    await focusAppWindow(browser, harness);
    // Opened from its card, the page gives the focus to the shown tab; the results come next.
    await focusIsOn(browser, ".bv-tab.active");
    await press("Tab", ".accordion-header");
    await press("Tab", rowOf(first));
    await press("Return", ".result-drawer.open");
    await waitForTextOf(".result-drawer .drawer-name", first.name);
    await waitForTextOf(".result-drawer .drawer-pdf-missing", "文件已移动或删除，无法预览");
    for (const [key, selector] of [
        ["Tab", ".drawer-close"],
        // The web view's Shift+Tab, key "Unidentified" with code "Tab", goes back to the row.
        ["shift+Tab", rowOf(first)],
        ["Tab", ".drawer-close"],
        ["Tab", ".drawer-fav-btn"],
        ["Tab", ".drawer-dims summary"],
        ["Tab", ".pdf-header-btn:first-child"],
        ["Tab", ".pdf-header-btn:last-child"],
        // Out of the drawer to the row after its own, not to the bar below the whole list.
        ["Tab", rowOf(second)],
        ["shift+Tab", ".pdf-header-btn:last-child"],
        ["shift+Tab", ".pdf-header-btn:first-child"],
        ["shift+Tab", ".drawer-dims summary"],
        ["shift+Tab", ".drawer-fav-btn"],
        ["shift+Tab", ".drawer-close"],
        ["Return", rowOf(first)],
    ]) {
        await press(key, selector);
    }
    await browser.$(".result-drawer.open").waitForExist({ reverse: true });
    // Closed, it is out of the Tab order; Space opens the next row's drawer, and its close button
    // pressed with Space gives the focus back to that row.
    await press("Tab", rowOf(second));
    await press("space", ".result-drawer.open");
    await waitForTextOf(".result-drawer .drawer-name", second.name);
    await press("Tab", ".drawer-close");
    await press("space", rowOf(second));
    await browser.$(".result-drawer.open").waitForExist({ reverse: true });
});
