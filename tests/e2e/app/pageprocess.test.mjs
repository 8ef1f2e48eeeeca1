// The page's web process ends (it crashes, runs out of memory or is killed): the window loads the
// page again, with every stored record, unless the page keeps ending; and an argument nested too
// deep or too large for the bridge is refused in the page before anything of it is sent.
// WebKit ends the driver's session with the page's process, so these runs start the application
// themselves and attach a new session to it afterwards.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, test } from "node:test";

import { apiBase, appBinary, artifactsDir, connectionsTo, invoke, peakMemory, queueServiceFault, releaseHeldCalls, serviceLog, startHarness } from "./harness.mjs";
import { writePdf } from "./pdf.mjs";
import { dismissWelcome, expectHomePage, fillEvaluation, launchAll, linkFolder, newEvaluation, openTab, stored, waitForPath, waitForText } from "./ui.mjs";

const serviceIsLocal = apiBase.protocol === "http:" && apiBase.hostname === "127.0.0.1";
const standinBuilt = fs.existsSync(path.join(path.dirname(appBinary), "brivel-standin"));

const reloadLine = /^brivel: the page's web process ended \(crashed\); loading the page again$/gm;
const stoppedLine = /^brivel: the page's web process ended \(crashed\), 3 times within a minute; the page is not loaded again$/m;
const boundLine = /^brivel: (WebKit did not confirm|the page's web process did not end)/m;

let harness;

// Each test starts the application itself; one that failed still ends it, so the next starts
// clean.
afterEach(async () => {
    await harness?.closeApp();
});

after(async () => {
    if (harness) await harness.stop();
});

const textOfFile = (file) => (fs.existsSync(file) ? fs.readFileSync(file, "utf8") : "");

/**
 * Whether the screen shows the application's page, by its brand colour, which the home page's
 * buttons bear and the window's own message does not. The driver sees only the web view, not
 * which of the view and the message the window shows, so the screen itself is read.
 */
function screenShowsPage(name) {
    fs.mkdirSync(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, `${name}.png`);
    execFileSync("import", ["-window", "root", file]);
    // The share of the screen's pixels in the brand colour.
    const share = execFileSync(
        "convert",
        [file, "-fuzz", "8%", "-fill", "black", "+opaque", "#266df0", "-fill", "white", "-opaque", "#266df0", "-format", "%[fx:mean]", "info:"],
        { encoding: "utf8" },
    );
    return Number(share) > 0.001;
}

/** The page's one web process, once it is there and is not `previous`. */
function nextWebProcess(previous) {
    return harness.waitFor(() => {
        const pids = harness.webProcessPids();
        return pids.length === 1 && pids[0] !== previous ? pids[0] : null;
    }, "a new web process of the page");
}

/** How many requests the stand-in service has had whose path begins with `prefix`. */
async function serviceRequests(standin, prefix) {
    return (await serviceLog(standin)).filter((entry) => entry.path.startsWith(prefix)).length;
}

// What the user stored. Of an evaluation, what the user set: the page adds its background
// rubric compile's outcome whenever that comes.
const records = async (browser) => ({
    evals: (await stored(browser, "brivel_evals")).map(({ id, name, jd, prefs, redlines, folderPath, files }) => ({ id, name, jd, prefs, redlines, folderPath, files })),
    batches: await stored(browser, "brivel_batches"),
});

test("a killed web process: the home page is drawn again with every record, and commands answer", { skip: !serviceIsLocal || !standinBuilt }, async () => {
    harness = await startHarness({ standinPort: Number(apiBase.port) });
    const stderrFile = path.join(harness.root, "killed-stderr");
    const folder = path.join(harness.home, "简历");
    const otherFolder = path.join(harness.home, "新简历");
    for (const dir of [folder, otherFolder]) fs.mkdirSync(dir);
    writePdf(path.join(folder, "张伟.pdf"), ["Zhang Wei", "Go, 5 years"]);
    writePdf(path.join(folder, "李娜.pdf"), ["Li Na", "Go, 3 years"]);
    writePdf(path.join(otherFolder, "王芳.pdf"), ["Wang Fang", "Go, 7 years"]);

    const app = await harness.launchApp({ stderrFile });
    let browser = await app.attach();
    await expectHomePage(browser);
    await dismissWelcome(browser);
    const evalId = await newEvaluation(browser);
    await fillEvaluation(browser, { name: "后端工程师", jd: "Go 后端开发" });
    await linkFolder(browser, harness, folder);

    // The batch's scoring calls wait on the service while the page goes, so that the batch
    // record stays as it is; their answers come later, to a page that is no more.
    const standin = harness.standin.base;
    await queueServiceFault(standin, { path: "/score", fault: "hold", count: 2 });
    await launchAll(browser);
    await harness.waitFor(async () => (await serviceRequests(standin, "/score")) === 2, "the scoring requests at the service");
    const before = await records(browser);
    assert.equal(before.batches[0].status, "running");
    assert.equal(connectionsTo(app.pid, Number(apiBase.port)), 2, "the scoring calls under way");

    const webProcess = await nextWebProcess(null);
    process.kill(webProcess, "SIGKILL");
    await harness.waitFor(() => textOfFile(stderrFile).match(reloadLine)?.length === 1, "the shell's line on the ended page");
    browser = await app.attach();
    await expectHomePage(browser);
    assert.ok(!harness.webProcessPids().includes(webProcess));
    await waitForText(browser, `.eval-row[data-eval-id="${evalId}"] .eval-name`, "后端工程师");
    // The runner went with the page: the batch stays "running" until the user aborts it.
    assert.deepEqual(await records(browser), before);

    // The answer to the page that went reaches the shell and goes nowhere; the new page goes on.
    await releaseHeldCalls(standin);
    await harness.waitFor(() => connectionsTo(app.pid, Number(apiBase.port)) === 0, "the late answers to the old page");
    await browser.$(`.eval-row[data-eval-id="${evalId}"]`).click();
    await waitForPath(browser, new RegExp(`^/evaluation/${evalId}$`));
    await openTab(browser, "评测配置");
    // The folder is shown once its scan has answered.
    await linkFolder(browser, harness, otherFolder);
    assert.equal((await stored(browser, "brivel_evals")).find((e) => e.id === evalId).resumeCount, 1);
    assert.equal((await records(browser)).batches[0].status, "running");
    assert.equal(harness.appPid(), app.pid);
    await harness.closeApp();
    assert.equal(await app.exited, 0);
});

test("a page that ends three times within a minute is not loaded again, and the application still ends", { skip: !serviceIsLocal || !standinBuilt }, async () => {
    harness ??= await startHarness({ standinPort: Number(apiBase.port) });
    const standin = harness.standin.base;
    const checksBefore = await serviceRequests(standin, "/updates/");
    const stderrFile = path.join(harness.root, "stopped-stderr");
    const app = await harness.launchApp({ stderrFile });
    await expectHomePage(await app.attach());
    // Each end comes once the new page runs (its update check at once reaches the service), well
    // within the minute. (A web process killed as it starts, before WebKit has its process id,
    // ends the whole application inside WebKit.)
    let webProcess = null;
    for (let end = 1; end <= 3; end++) {
        await harness.waitFor(async () => (await serviceRequests(standin, "/updates/")) >= checksBefore + end, `page ${end} to run`);
        webProcess = await nextWebProcess(webProcess);
        process.kill(webProcess, "SIGKILL");
        if (end === 3) break;
        // An end before the third loads the page again, and the window shows it, not the message.
        await harness.waitFor(() => textOfFile(stderrFile).match(reloadLine)?.length === end, `the shell's line on end ${end}`);
        assert.doesNotMatch(textOfFile(stderrFile), /not loaded again/);
        await harness.waitFor(() => screenShowsPage(`page-after-end-${end}`), `the window to show the page after end ${end}`);
    }
    await harness.waitFor(() => stoppedLine.test(textOfFile(stderrFile)), "the shell's line on the stopped page");
    assert.equal(textOfFile(stderrFile).match(reloadLine)?.length, 2);
    // The decision came with the third end, before anything could load the page: no process of
    // the page is left, nor started after it, and the window shows its message in the page's place.
    assert.deepEqual(harness.webProcessPids(), []);
    await harness.waitFor(() => !screenShowsPage("page-stopped"), "the window to show that the page stopped");
    assert.deepEqual(harness.webProcessPids(), []);

    // The application ends as Quit ends it, without waiting on a page that is gone.
    process.kill(app.pid, "SIGTERM");
    assert.equal(await app.exited, 0);
    assert.doesNotMatch(textOfFile(stderrFile), boundLine);
    await harness.closeApp();
});

test("an argument nested deeper or larger than the bridge takes is refused in the page, which goes on", async () => {
    harness ??= await startHarness();
    const browser = await harness.openApp();
    await expectHomePage(browser);
    const [webProcess] = harness.webProcessPids();
    const memoryBefore = peakMemory(harness.appPid());
    const refusals = await browser.execute(async (home) => {
        const nested = (levels) => {
            let value = "/";
            for (let i = 0; i < levels; i++) value = [value];
            return value;
        };
        // Small graphs whose parts are shared, and large values, each far beyond the bridge's
        // 32 MiB of JSON text.
        const shared = (levels) => {
            let value = { name: "x" };
            for (let i = 0; i < levels; i++) value = [value, value];
            return value;
        };
        const cycle = { name: "a" };
        cycle.next = { back: cycle };
        const map = new Map([["key", nested(30000)]]);
        const calls = [
            ["scan_folder", { folderPath: nested(30000) }],
            ["scan_folder", { folderPath: nested(128) }],
            ["scan_folder", { folderPath: nested(127) }],
            ["scan_folder", { folderPath: "/", other: cycle }],
            ["scan_folder", map],
            ["fs|exists", { path: nested(30000) }],
            ["scan_folder", { folderPath: shared(24) }],
            ["scan_folder", { folderPath: "/", bytes: new Uint8Array(4 << 20) }],
            ["fs|write_text_file", { path: `${home}/big.txt`, contents: "x".repeat(256 << 20) }],
            ["scan_folder", { folderPath: "/", a: "x".repeat(20 << 20), b: "y".repeat(20 << 20) }],
        ];
        const answers = [];
        for (const [command, args] of calls) {
            try {
                await window.__BRIVEL_SHELL__.invoke(command, args);
                answers.push("answered");
            } catch (error) {
                answers.push(error instanceof Error ? error.message : `not an Error: ${error}`);
            }
        }
        return answers;
    }, harness.home);
    const limit = "recursion limit exceeded: more than 127 nested levels";
    assert.deepEqual(refusals.slice(0, 2), [0, 1].map(() => `invalid args \`folderPath\` for command \`scan_folder\`: ${limit}`));
    // One level less reaches the command, which reads it and refuses its kind.
    assert.match(refusals[2], /^invalid args `folderPath` for command `scan_folder`: invalid type: array /);
    assert.equal(refusals[3], `invalid args \`other\` for command \`scan_folder\`: ${limit}`);
    assert.equal(refusals[4], `invalid args for scan_folder: ${limit}`);
    assert.equal(refusals[5], `invalid args for fs|exists: ${limit}`);
    const size = "larger than 32 MiB as JSON";
    assert.deepEqual(refusals.slice(6), [
        `invalid args \`folderPath\` for command \`scan_folder\`: ${size}`,
        `invalid args \`bytes\` for command \`scan_folder\`: ${size}`,
        `invalid args for fs|write_text_file: ${size}`,
        // Neither argument is too large by itself.
        `invalid args for scan_folder: ${size}`,
    ]);
    assert.equal(fs.existsSync(path.join(harness.home, "big.txt")), false);
    // None of them reached the application.
    assert.ok(peakMemory(harness.appPid()) - memoryBefore < 64 * 2 ** 20, `the application's memory grew by ${peakMemory(harness.appPid()) - memoryBefore} bytes`);
    // The page's process is the same, and the next call answers.
    assert.deepEqual(harness.webProcessPids(), [webProcess]);
    assert.deepEqual(await invoke(browser, "check_file_exists", { filePath: path.join(harness.home, "none.pdf") }), { ok: true, value: false });
    await expectHomePage(browser);
    await harness.closeApp();
});
