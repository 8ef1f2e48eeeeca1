// How the application ends. Quit while a batch's scoring call waits on the service: the
// application ends cleanly, with status 0, without waiting for the answer. Every way of ending
// keeps the page's last storage writes, and a hung web process holds the end for a bounded time
// only. The stand-in service serves the build's service base (a loopback address in a
// development build), so this suite takes the same lock as every other run of the application.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, test } from "node:test";

import { apiBase, appBinary, queueServiceFault, serviceIsLocal, serviceLog, startHarness } from "./harness.mjs";
import { writePdf } from "./pdf.mjs";
import { dismissWelcome, expectHomePage, fillEvaluation, launchAll, linkFolder, newEvaluation, stored } from "./ui.mjs";

const standinBuilt = fs.existsSync(path.join(path.dirname(appBinary), "brivel-standin"));

// The service answers this long after the request; the application must have ended well before.
const answerDelayMs = 120000;

let harness;

// Each test starts the application itself; one that failed still ends it, so the next starts
// clean.
afterEach(async () => {
    await harness?.closeApp();
});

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
    await queueServiceFault(standin, { path: "/score", fault: `delay=${answerDelayMs}`, count: 1 });
    await launchAll(browser);
    await harness.waitFor(async () => (await serviceLog(standin)).some((entry) => entry.path === "/score"), "the scoring request at the service");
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

test("storage written just before the application ends is there after the next start, however it ends", async () => {
    harness ??= await startHarness();
    // A burst of large and small writes, then the end at once: the menu's Close Window in the
    // same task, or a signal as soon as the script has run.
    const ways = ["close-window", "SIGTERM", "SIGINT"];
    for (const way of ways) {
        const browser = await harness.openApp();
        await expectHomePage(browser);
        await browser
            .execute((name, menuItem) => {
                const chunk = "溪".repeat(150000);
                for (let i = 0; i < 4; i++) localStorage.setItem(`brivel_${name}_large_${i}`, chunk);
                for (let i = 0; i < 200; i++) localStorage.setItem(`brivel_${name}_small_${i}`, String(i));
                localStorage.setItem(`brivel_${name}_last`, "written before the end");
                if (menuItem) window.webkit.messageHandlers.brivelAutomation.postMessage({ menuItem });
            }, way, way.startsWith("SIG") ? null : way)
            .catch(() => {}); // the driver may lose the answer when the window closes
        if (way.startsWith("SIG")) process.kill(harness.appPid(), way);
        await harness.waitFor(() => harness.appPid() === null, `the application to end on ${way}`);
        await harness.closeApp();
    }

    const browser = await harness.openApp();
    await expectHomePage(browser);
    const kept = await browser.execute(
        (names) =>
            names.map((name) => ({
                name,
                last: localStorage.getItem(`brivel_${name}_last`),
                large: [0, 1, 2, 3].filter((i) => localStorage.getItem(`brivel_${name}_large_${i}`)?.length === 150000).length,
                small: Array.from({ length: 200 }, (_, i) => localStorage.getItem(`brivel_${name}_small_${i}`)).filter((v, i) => v === String(i)).length,
            })),
        ways,
    );
    assert.deepEqual(
        kept,
        ways.map((name) => ({ name, last: "written before the end", large: 4, small: 200 })),
    );
    await harness.closeApp();
});

test("a hung web process holds the end of the application for a bounded time only", async () => {
    harness ??= await startHarness();
    const statusFile = path.join(harness.root, "hung-exit-status");
    const stderrFile = path.join(harness.root, "hung-stderr");
    const browser = await harness.openApp({ exitStatusFile: statusFile, stderrFile });
    await expectHomePage(browser);
    const [webProcess] = harness.webProcessPids();
    assert.ok(webProcess, "the page's web process");
    process.kill(webProcess, "SIGSTOP");
    try {
        process.kill(harness.appPid(), "SIGTERM");
        // The bound is a few seconds; this wait only has to tell "bounded" from "for ever".
        await harness.waitFor(() => fs.existsSync(statusFile) && fs.readFileSync(statusFile, "utf8").endsWith("\n"), "the application to end", 60000);
    } finally {
        process.kill(webProcess, "SIGKILL");
    }
    assert.equal(fs.readFileSync(statusFile, "utf8"), "0\n");
    assert.match(fs.readFileSync(stderrFile, "utf8"), /^brivel: WebKit did not confirm the page's storage writes within \d+ ms; quitting without that confirmation$/m);
    await harness.closeApp();
});
