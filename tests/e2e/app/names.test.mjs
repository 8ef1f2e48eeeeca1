// Resumes as other systems leave them, on the real application: names in GBK (as unzip leaves an
// archive made on Chinese Windows), names of stray bytes, a folder whose own name is GBK. Each
// file is linked through the page's pick button, scored by the stand-in service on the build's
// (loopback) service base and previewed in the result drawer, and the JSON backup is saved into
// the GBK folder through the settings page.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { apiBase, appBinary, serviceLog, startHarness, startStandinAtApiBase, stopProcess } from "./harness.mjs";
import { onePagePdf } from "./pdf.mjs";
import {
    batchPatienceMs,
    candidateRow,
    dismissWelcome,
    eventually,
    expectHomePage,
    fillEvaluation,
    launchAll,
    newEvaluation,
    openFromSidebar,
    openNewestBatch,
    screenshot,
    stored,
    waitForNewestBatch,
    waitForText,
} from "./ui.mjs";

// "张伟_简历.pdf", "李娜_简历.pdf" and "简历" in GBK.
const gbkZhangWei = Buffer.from("d5c5ceb05fbcf2c0fa2e706466", "hex");
const gbkLiNa = Buffer.from("c0eec4c85fbcf2c0fa2e706466", "hex");
const gbkResumes = Buffer.from("bcf2c0fa", "hex");

let harness;
let browser;
let standin;
// The file the application's folder and save dialogs take their answers from, one a line: the
// harness's own takes only text, and these answers are paths in bytes.
let answersDir;
let answers;

/** Queues the answer of the next file dialog: a path, in bytes. */
function answerDialogWith(bytes) {
    fs.appendFileSync(answers, Buffer.concat([bytes, Buffer.from("\n")]));
}

const bytesOf = (...parts) => Buffer.concat(parts.map((part) => (Buffer.isBuffer(part) ? part : Buffer.from(part))));

/**
 * Writes each resume of `files` ({name in bytes: the line its text holds}) into `folder` (bytes)
 * and answers where each lies and what it holds, by its marker.
 */
function writeResumes(folder, files) {
    fs.mkdirSync(folder, { recursive: true });
    return files.map(({ name, marker }) => {
        const file = bytesOf(folder, "/", name);
        const pdf = onePagePdf([marker, "Go, Kubernetes, distributed systems"]);
        fs.writeFileSync(file, pdf);
        return { file, marker, pdf };
    });
}

/** Links the folder through the page's pick button; the folder dialog answers `bytes`. */
async function linkFolder(bytes, shownAs) {
    answerDialogWith(bytes);
    const linked = await browser.$(".folder-path").isExisting();
    await browser.$(linked ? ".change-btn" : ".folder-unbound").click();
    await waitForText(browser, ".folder-path", shownAs);
}

/** A new evaluation of the folder from the home page, and a batch of every file launched on it. */
async function launchOn(name, folderBytes, shownAs) {
    await openFromSidebar(browser, "首页");
    const id = await newEvaluation(browser);
    await fillEvaluation(browser, { name, jd: "Go 后端开发" });
    await linkFolder(folderBytes, shownAs);
    const evaluation = await eventually(
        browser,
        async () => (await stored(browser, "brivel_evals")).find((e) => e.id === id),
        (e) => e?.folderPath === shownAs && e.files.length > 0,
        "the linked folder to be stored",
    );
    await launchAll(browser);
    await waitForNewestBatch(browser, "已完成", batchPatienceMs);
    const [batch] = await stored(browser, "brivel_batches");
    return { id, files: evaluation.files, batch };
}

/** The resume each scoring call of the service carried, by its file name. */
async function scoredTexts() {
    const calls = (await serviceLog(apiBase.origin)).filter((entry) => entry.path === "/score");
    return Object.fromEntries(calls.map((call) => [call.body.resume_filename, call.body.resume_text]));
}

/**
 * Opens the drawer of the candidate whose file is listed as `file` and answers what its preview
 * frame loads, in base64: the frame's address is the file's, as the page makes it.
 */
async function previewOf(file) {
    const name = file.name.replace(/\.pdf$/i, "");
    await candidateRow(browser, name).click();
    await waitForText(browser, ".result-drawer.open .drawer-name", name);
    const expected = `brivel-asset://localhost/${encodeURIComponent(file.path)}`;
    await eventually(browser, () => browser.$(".result-drawer .pdf-iframe").getAttribute("src"), (src) => src === expected, `the preview of ${file.name}`);
    return browser.executeAsync((url, done) => {
        fetch(url)
            .then(async (answer) => {
                const bytes = new Uint8Array(await answer.arrayBuffer());
                let binary = "";
                for (const byte of bytes) binary += String.fromCharCode(byte);
                done({ status: answer.status, type: answer.headers.get("Content-Type"), body: btoa(binary) });
            })
            .catch((error) => done({ failure: String(error) }));
    }, expected);
}

/**
 * The batch holds one scored candidate per listed file, each scored on the text of that file
 * alone, and the drawer previews each from that file.
 */
async function expectEachFileScoredAndPreviewed(evaluation, listed) {
    const { id, files, batch } = evaluation;
    assert.deepEqual(files.map((f) => [f.name, f.path]), listed.map(({ name, path: text }) => [name, text]));
    assert.equal(batch.status, "done");
    assert.deepEqual(batch.candidates.map((c) => c.fileName).sort(), files.map((f) => f.name).sort());
    assert.ok(batch.candidates.every((c) => c.status === "done" && typeof c.total === "number"), JSON.stringify(batch.candidates));
    const texts = await scoredTexts();
    for (const [index, file] of files.entries()) assert.match(texts[file.name] ?? "", new RegExp(`^${listed[index].resume.marker}\n`), file.name);

    await openNewestBatch(browser, id);
    await waitForText(browser, ".batch-meta-bar .status-pill", "已完成");
    for (const [index, file] of files.entries()) {
        const served = await previewOf(file);
        assert.deepEqual(served, { status: 200, type: "application/pdf", body: listed[index].resume.pdf.toString("base64") }, file.name);
    }
}

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    answersDir = fs.mkdtempSync(path.join(os.tmpdir(), "brivel-names-"));
    answers = path.join(answersDir, "dialog-answers");
    harness = await startHarness({ env: { BRIVEL_AUTOMATION_DIALOG_ANSWERS: answers } });
    standin = await startStandinAtApiBase(path.join(harness.root, "service.log"));
    browser = await harness.openApp();
    await expectHomePage(browser);
    await dismissWelcome(browser);
});

after(async () => {
    try {
        if (harness) await harness.stop();
        if (standin) await stopProcess(standin);
    } finally {
        if (answersDir) fs.rmSync(answersDir, { recursive: true, force: true });
    }
});

test("a batch over names in GBK and in no encoding scores one candidate per file, and the drawer previews each", async () => {
    const folder = path.join(harness.home, "unzipped");
    const [gbkZhang, utf8Zhang, gbkLi, strayFF, strayFE] = writeResumes(folder, [
        { name: gbkZhangWei, marker: "Resume one in GBK" },
        { name: "张伟_简历.pdf", marker: "Resume two in UTF-8" },
        { name: gbkLiNa, marker: "Resume three in GBK" },
        { name: Buffer.from("bad\xff.pdf", "latin1"), marker: "Resume four of stray bytes" },
        { name: Buffer.from("bad\xfe.pdf", "latin1"), marker: "Resume five of stray bytes" },
    ]);
    const uri = `file://${folder}`;
    // Sorted by name; the GBK name that reads as the UTF-8 one beside it shows what it holds.
    const listed = [
        { name: "%D5%C5ΰ_%BC%F2%C0%FA.pdf", path: `${uri}/%D5%C5ΰ_%BC%F2%C0%FA.pdf`, resume: gbkZhang },
        { name: "bad%FE.pdf", path: `${uri}/bad%FE.pdf`, resume: strayFE },
        { name: "bad%FF.pdf", path: `${uri}/bad%FF.pdf`, resume: strayFF },
        { name: "张伟_简历.pdf", path: `${folder}/张伟_简历.pdf`, resume: utf8Zhang },
        { name: "李娜_简历.pdf", path: `${uri}/%C0%EE%C4%C8_%BC%F2%C0%FA.pdf`, resume: gbkLi },
    ];
    const evaluation = await launchOn("外来文件名", Buffer.from(folder), folder);
    await expectEachFileScoredAndPreviewed(evaluation, listed);
    await browser.execute(() => document.querySelector(".result-drawer .drawer-pdf-embed").scrollIntoView());
    await screenshot(browser, "app-names-drawer");
});

test("a folder whose own name is GBK is linked, scored and previewed, and the backup is saved in it", async () => {
    const folder = bytesOf(harness.home, "/", gbkResumes);
    const [wang, li] = writeResumes(folder, [
        { name: "王芳.pdf", marker: "Resume of Wang Fang" },
        { name: gbkLiNa, marker: "Resume of Li Na in GBK" },
    ]);
    const shownAs = `file://${harness.home}/%BC%F2%C0%FA`;
    const listed = [
        { name: "李娜_简历.pdf", path: `${shownAs}/%C0%EE%C4%C8_%BC%F2%C0%FA.pdf`, resume: li },
        { name: "王芳.pdf", path: `${shownAs}/王芳.pdf`, resume: wang },
    ];
    const evaluation = await launchOn("GBK 文件夹", folder, shownAs);
    await expectEachFileScoredAndPreviewed(evaluation, listed);

    await openFromSidebar(browser, "设置");
    await browser.$("//button[contains(@class,'set-nav-item')][normalize-space()='数据管理']").click();
    const exportButton = browser.$(".set-content-inner[data-section='data'] .set-btn-outline");
    await exportButton.waitForClickable();
    const backup = bytesOf(folder, "/backup.json");
    answerDialogWith(backup);
    await exportButton.click();
    const saved = await harness.waitFor(() => {
        try {
            return JSON.parse(fs.readFileSync(backup, "utf8"));
        } catch {
            return null;
        }
    }, "the backup in the GBK folder");
    // Every path in it is text that reads back: the folder's and its files' as the page holds them.
    const savedEvaluation = saved.brivel_evals.find((e) => e.id === evaluation.id);
    assert.equal(savedEvaluation.folderPath, shownAs);
    assert.deepEqual(savedEvaluation.files.map((f) => f.path), listed.map((f) => f.path));
});
