// Quit while a batch's scoring call waits on the service: the application ends cleanly, with
// status 0, without waiting for the answer. The stand-in service serves the build's service base (a
// loopback address in a development build), so this suite takes the same lock as every other
// run of the application.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, test } from "node:test";

import { apiBase, appBinary, startHarness } from "./harness.mjs";
import { writePdf } from "./pdf.mjs";
import { dismissWelcome, expectHomePage, fillEvaluation, launchAll, linkFolder, newEvaluation, stored } from "./ui.mjs";

const serviceIsLocal = apiBase.protocol === "http:" && apiBase.hostname === "127.0.0.1";
const standinBuilt = fs.existsSync(path.join(path.dirname(appBinary), "brivel-standin"));

// The service answers this long after the request; the application must have ended well before.
const answerDelayMs = 120000;

let harness;

after(async () => {
    if (harness) await harness.stop();
});

test("Quit while a batch waits on a slow service ends the application with status 0", { skip: !serviceIsLocal || !standinBuilt }, async () => {
    harness = await startHarness({ standinPort: Number(apiBase.port) });
    const statusFile = path.join(harness.root, "exit-status");
    const folder = path.join(harness.home, "简历");
    fs.mkdirSync(folder);
    writePdf(path.join(folder, "张伟.pdf"), ["Zhang Wei", "Go, 5 years"]);
    const browser = await harness.openApp({ exitStatusFile: statusFile });
    await expectHomePage(browser);
    await dismissWelcome(browser);
    await newEvaluation(browser);
    await fillEvaluation(browser, { name: "后端工程师", jd: "Go 后端开发" });
    await linkFolder(browser, harness, folder);

    const standin = harness.standin.base;
    const queued = await fetch(`${standin}/_standin/faults`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ path: "/score", fault: `delay=${answerDelayMs}`, count: 1 }),
    });
    assert.equal(queued.status, 200);
    await launchAll(browser);
    await harness.waitFor(async () => {
        const log = await (await fetch(`${standin}/_standin/log`)).json();
        return log.some((entry) => entry.path === "/score");
    }, "the scoring request at the service");
    assert.equal((await stored(browser, "brivel_batches"))[0].status, "running");

    // The driver may lose this script's answer when the window closes.
    await browser.execute(() => window.webkit.messageHandlers.brivelAutomation.postMessage({ menuItem: "quit" })).catch(() => {});
    await harness.waitFor(
        () => fs.existsSync(statusFile) && fs.readFileSync(statusFile, "utf8").endsWith("\n"),
        "the application to end before the service answers",
        answerDelayMs / 2,
    );
    assert.equal(fs.readFileSync(statusFile, "utf8"), "0\n");
    await harness.closeApp();
});
