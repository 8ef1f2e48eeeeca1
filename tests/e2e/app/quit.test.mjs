// How the application ends. Quit while a service call waits on the service: the application
// ends cleanly, with status 0, without waiting for the answer. Every way of ending keeps the
// page's last storage writes, and a hung web process holds the end for a bounded time only. The
// stand-in service serves the build's service base (a loopback address in a development build),
// so this suite takes the same lock as every other run of the application.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, test } from "node:test";

import { appBinary, startHarness } from "./harness.mjs";

const apiBase = new URL(process.env.BRIVEL_API_BASE ?? "http://127.0.0.1:8787");
const serviceIsLocal = apiBase.protocol === "http:" && apiBase.hostname === "127.0.0.1";
const standinBuilt = fs.existsSync(path.join(path.dirname(appBinary), "brivel-standin"));

// The service answers this long after the request; the application must have ended before.
const answerDelayMs = 6000;

let harness;

after(async () => {
    if (harness) await harness.stop();
});

// The client has rendered its first screen: from then on the page is the one that stays.
function clientRendered(browser) {
    return harness.waitFor(
        () => browser.execute(() => document.readyState === "complete" && (document.querySelector("#root")?.firstElementChild ?? null) !== null),
        "the client to render",
    );
}

test("Quit while score_resume waits on a slow service ends the application with status 0", { skip: !serviceIsLocal || !standinBuilt }, async () => {
    harness = await startHarness({ standinPort: Number(apiBase.port) });
    const statusFile = path.join(harness.root, "exit-status");
    const browser = await harness.openApp({ exitStatusFile: statusFile });
    await browser.url("brivel://localhost/");
    // Under load the driver can answer before the client has started; the call below must run in
    // the page that stays.
    await clientRendered(browser);
    const standin = harness.standin.base;
    const queued = await fetch(`${standin}/_standin/faults`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ path: "/score", fault: `delay=${answerDelayMs}`, count: 1 }),
    });
    assert.equal(queued.status, 200);

    await browser.execute(() => {
        window.__scoreAnswer = "pending";
        window.__BRIVEL_SHELL__
            .invoke("score_resume", { request: { resume_text: "t", resume_filename: "a.pdf", rubric_snapshot: null } })
            .then(() => (window.__scoreAnswer = "answered"))
            .catch((error) => (window.__scoreAnswer = error.message));
    });
    await harness.waitFor(async () => {
        const log = await (await fetch(`${standin}/_standin/log`)).json();
        return log.some((entry) => entry.path === "/score");
    }, "the scoring request at the service");
    assert.equal(await browser.execute(() => window.__scoreAnswer), "pending");

    // The driver may lose this script's answer when the window closes.
    await browser.execute(() => window.webkit.messageHandlers.brivelAutomation.postMessage({ menuItem: "quit" })).catch(() => {});
    await harness.waitFor(
        () => fs.existsSync(statusFile) && fs.readFileSync(statusFile, "utf8").endsWith("\n"),
        "the application to end before the service answers",
        answerDelayMs - 1000,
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
        await clientRendered(browser);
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
    await clientRendered(browser);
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
    await clientRendered(browser);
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
