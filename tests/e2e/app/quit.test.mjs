// Quit while a service call waits on the service: the application ends cleanly, with status 0,
// without waiting for the answer. The stand-in service serves the build's service base (a
// loopback address in a development build), so this suite takes the same lock as every other
// run of the application.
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

test("Quit while score_resume waits on a slow service ends the application with status 0", { skip: !serviceIsLocal || !standinBuilt }, async () => {
    harness = await startHarness({ standinPort: Number(apiBase.port) });
    const statusFile = path.join(harness.root, "exit-status");
    const browser = await harness.openApp({ exitStatusFile: statusFile });
    await browser.url("brivel://localhost/");
    // Under load the driver can answer before the client has started; the call below must run in
    // the page that stays.
    await harness.waitFor(
        () => browser.execute(() => document.readyState === "complete" && (document.querySelector("#root")?.firstElementChild ?? null) !== null),
        "the client to render",
    );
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
