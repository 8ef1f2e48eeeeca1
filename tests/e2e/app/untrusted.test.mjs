// What is not the application's own, in the real application: a page put into the home folder as
// an attacker could, symbolic links under the home folder that lead out of it, and texts that
// are not file paths handed to the openers. The resume preview must still show its PDF.
//
// Where a WebDriver script call stands for something other than a user's step (a system dialog,
// the hostile document's own script, or a compromised page trying the bridge), a comment says so.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { appBinary, invoke, peakMemory, startHarness, startStandinAtApiBase, stopProcess } from "./harness.mjs";
import { writePdf } from "./pdf.mjs";
import { batchPatienceMs, dismissWelcome, expectHomePage, linkFolder, newEvaluation } from "./ui.mjs";

let harness;
let browser;
let standin;
let fakes;
let outside;
let resumes;
let hostilePage;

const openerLog = () => (fs.existsSync(path.join(fakes, "opened")) ? fs.readFileSync(path.join(fakes, "opened"), "utf8") : "");
const assetUrl = (file) => `brivel-asset://localhost/${encodeURIComponent(file)}`;
const $ = (selector) => browser.$(selector);
const textOf = (selector) => browser.execute((query) => document.querySelector(query)?.textContent ?? null, selector);

// The programs the file commands start, as recording fakes on the application's search path:
// the opener notes each call's arguments; the D-Bus tool finds no file manager.
function writeFakePrograms(dir) {
    fs.writeFileSync(path.join(dir, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${path.join(dir, "opened")}'\n`, { mode: 0o755 });
    fs.writeFileSync(path.join(dir, "gdbus"), "#!/bin/sh\nexit 1\n", { mode: 0o755 });
}

// A page that, were its script to run, would write into the home folder through the bridge, run
// a command, read a file outside the home folder and hand it to the opener.
function hostileHtml(home) {
    const target = JSON.stringify(path.join(home, "pwned.txt"));
    return `<!doctype html><html><body><p id="mark">inert</p><script>
document.getElementById("mark").textContent = "script ran";
const bridge = window.webkit.messageHandlers.brivel;
bridge.postMessage({ command: "fs|write_text_file", args: { path: ${target}, contents: "pwned" } });
fetch("brivel-asset://localhost/" + encodeURIComponent("/etc/hostname")).then((r) => r.text()).then((text) =>
    bridge.postMessage({ command: "open_file", args: { filePath: "/" + text } }));
</script></body></html>`;
}

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    fakes = fs.mkdtempSync(path.join(os.tmpdir(), "brivel-fakes-"));
    writeFakePrograms(fakes);
    harness = await startHarness({ env: { PATH: `${fakes}:${process.env.PATH}` } });
    outside = path.join(harness.root, "outside");
    fs.mkdirSync(outside);
    fs.writeFileSync(path.join(outside, "secret.txt"), "secret");
    resumes = path.join(harness.home, "简历");
    fs.mkdirSync(resumes);
    writePdf(path.join(resumes, "张伟.pdf"), ["Zhang Wei", "Backend engineer, Go"]);
    hostilePage = path.join(harness.home, "Downloads", "offer.html");
    fs.mkdirSync(path.dirname(hostilePage));
    fs.writeFileSync(hostilePage, hostileHtml(harness.home));
    standin = await startStandinAtApiBase(path.join(harness.root, "service.log"));
    browser = await harness.openApp();
    await expectHomePage(browser);
});

after(async () => {
    if (harness) await harness.stop();
    if (standin) await stopProcess(standin);
    if (fakes) fs.rmSync(fakes, { recursive: true, force: true });
});

/** Runs `check` inside `frame` (an element, or a list of nested ones), always coming back out. */
async function inFrame(frames, check) {
    try {
        for (const frame of [frames].flat()) await browser.switchFrame(await frame());
        return await check();
    } finally {
        await browser.switchFrame(null);
    }
}

const previewFrame = () => $(".result-drawer .pdf-iframe");
const viewerFrame = async () => {
    const inner = await $("iframe");
    await inner.waitForExist();
    return inner;
};

let drawerOpened = null;

/** From the first screen to the result drawer of a scored resume, as a user gets there. */
function openTheResultDrawer() {
    drawerOpened ??= (async () => {
        await dismissWelcome(browser);
        await newEvaluation(browser);
        await linkFolder(browser, harness, resumes);

        await $(".field-textarea").setValue("Go backend engineer");
        await $("#eval-name").click();
        await harness.waitFor(async () => (await textOf(".readiness-line")) === "配置完成，可开始评测", "the evaluation to be ready");
        await $(".topbar-actions .btn-primary").click();
        await $(".btn-launch-go").waitForClickable();
        await $(".btn-launch-go").click();
        await harness.waitFor(async () => (await textOf(".batch-card .status-pill")) === "已完成", "the batch to be scored", batchPatienceMs);
        await $(".batch-card").click();
        await $(".candidate-row").waitForClickable();
        await $(".candidate-row").click();
        await previewFrame().then((frame) => frame.waitForExist());
    })();
    return drawerOpened;
}

async function previewDrawsTheResume() {
    await harness.waitFor(
        () => inFrame([previewFrame, viewerFrame], () => browser.execute(() => document.querySelector(".textLayer")?.textContent ?? "")).then((text) => text.includes("Zhang Wei")),
        "the PDF viewer to draw the resume",
        batchPatienceMs,
    );
}

test("links under the home folder count where they point", async () => {
    const home = harness.home;
    fs.symlinkSync(outside, path.join(home, "out"));
    fs.mkdirSync(path.join(home, "Documents", "exports"), { recursive: true });
    fs.symlinkSync(path.join(home, "Documents", "exports"), path.join(home, "exports"));
    fs.symlinkSync(path.join(outside, "secret.txt"), path.join(home, "report.json"));
    fs.symlinkSync(path.join(outside, "new.json"), path.join(home, "dangling.json"));
    await $("#root > *").waitForExist();

    // Script calls of the page's file service, as an export writes the path its save dialog
    // answered (that dialog is the system's) or a compromised page would try.
    const outsideScope = (p) => ({ ok: false, message: `fs|${p.op} not allowed: path "${p.path}" is outside the file-system scope`, isError: true });
    for (const call of [
        { op: "write_text_file", path: path.join(home, "out", "x.json"), args: { contents: "{}" } },
        { op: "read_text_file", path: path.join(home, "out", "secret.txt") },
        { op: "read_dir", path: path.join(home, "out") },
        { op: "read_text_file", path: path.join(home, "report.json") },
        { op: "exists", path: path.join(home, "dangling.json") },
    ])
        assert.deepEqual(await invoke(browser, `fs|${call.op}`, { path: call.path, ...call.args }), outsideScope(call));
    assert.deepEqual(fs.readdirSync(outside), ["secret.txt"]);

    // A link to a folder inside the scope leads there; a write at a link replaces the link.
    assert.equal((await invoke(browser, "fs|write_text_file", { path: path.join(home, "exports", "a.json"), contents: "[1]" })).ok, true);
    assert.equal(fs.readFileSync(path.join(home, "Documents", "exports", "a.json"), "utf8"), "[1]");
    for (const name of ["report.json", "dangling.json"]) {
        assert.equal((await invoke(browser, "fs|write_text_file", { path: path.join(home, name), contents: "{}" })).ok, true, name);
        assert.equal(fs.lstatSync(path.join(home, name)).isFile(), true, name);
    }
    assert.deepEqual(fs.readdirSync(outside), ["secret.txt"]);
    assert.equal(fs.readFileSync(path.join(outside, "secret.txt"), "utf8"), "secret");
});

test("a page from the home folder reaches neither the bridge nor the files, and the preview still shows the PDF", async () => {
    await openTheResultDrawer();
    assert.equal(await (await previewFrame()).getAttribute("sandbox"), "allow-scripts allow-same-origin");
    await previewDrawsTheResume();

    // A link of the previewed document, followed, brings the page from the home folder into the
    // preview frame; this script call in the frame stands for that link.
    await inFrame(previewFrame, () => browser.execute((url) => (location.href = url), assetUrl(hostilePage)));
    await harness.waitFor(() => inFrame(previewFrame, () => textOf("#mark")), "the page in the preview frame");
    // Its own script never ran.
    assert.equal(await inFrame(previewFrame, () => textOf("#mark")), "inert");

    // These script calls in the frame stand for the page's own script, were it to run. Two of its
    // messages are small graphs whose parts are shared, which stand for gigabytes of JSON text.
    const memoryBefore = peakMemory(harness.appPid());
    const attempts = await inFrame(previewFrame, () =>
        browser.execute(async (target) => {
            const post = (message) =>
                window.webkit.messageHandlers.brivel.postMessage(message).then(
                    (value) => ({ answered: value ?? null }),
                    (error) => ({ refused: error.message }),
                );
            const shared = (levels) => {
                let value = { name: "x" };
                for (let i = 0; i < levels; i++) value = [value, value];
                return value;
            };
            const read = await fetch("brivel-asset://localhost/" + encodeURIComponent("/etc/hostname")).then(
                (r) => ({ read: r.status }),
                (error) => ({ failed: String(error) }),
            );
            let top = "stayed";
            try {
                window.top.location.href = location.href;
            } catch (error) {
                top = error.name;
            }
            return {
                write: await post({ command: "fs|write_text_file", args: { path: target, contents: "pwned" } }),
                command: await post({ command: "check_file_exists", args: { filePath: "/etc/hostname" } }),
                withToken: await post({ command: "open_file", args: { filePath: "/etc/hostname" }, token: "guessed" }),
                asText: await post('0123456789abcdef0123456789abcdef{"command":"check_file_exists","args":{"filePath":"/"}}'),
                shared20: await post({ command: "check_file_exists", args: { filePath: shared(20) } }),
                shared24: await post(shared(24)),
                read,
                top,
            };
        }, path.join(harness.home, "pwned.txt")),
    );
    for (const attempt of ["write", "command", "withToken", "asText", "shared20", "shared24"])
        assert.deepEqual(attempts[attempt], { refused: "calls not allowed outside the application's page" }, attempt);
    // Refused before they were read: the application's memory is what it was.
    assert.ok(peakMemory(harness.appPid()) - memoryBefore < 64 * 2 ** 20, `the application's memory grew by ${peakMemory(harness.appPid()) - memoryBefore} bytes`);
    assert.match(attempts.read.failed ?? "", /TypeError/);
    assert.equal(fs.existsSync(path.join(harness.home, "pwned.txt")), false);
    assert.equal(openerLog(), "");

    // A compromised page that sends the window itself to the file (this WebDriver navigation
    // stands for it) leaves the application's page in place, and its commands still answer it.
    await browser.url(assetUrl(hostilePage)).catch(() => {});
    assert.match(await browser.getUrl(), /^brivel:\/\/localhost\//);
    assert.deepEqual(await invoke(browser, "check_file_exists", { filePath: hostilePage }), { ok: true, value: true });
    assert.equal(await (await $(".result-drawer.open")).isExisting(), true);
});

test("the openers take the path of a file and nothing else", async () => {
    await openTheResultDrawer();
    const resume = path.join(resumes, "张伟.pdf");
    await (await browser.$$(".result-drawer .pdf-header-btn"))[0].click();
    await harness.waitFor(() => openerLog() === `${resume}\n`, "the opener to open the resume");

    // Script calls of a compromised page: a web address, an option or a path that is not there.
    const refusals = [
        ["open_file", "https://example.com/offer", "open_file_error:not an absolute path"],
        ["open_file", "--manual", "open_file_error:not an absolute path"],
        ["open_file", path.join(resumes, "gone.pdf"), "open_file_error:No such file or directory (os error 2)"],
        ["reveal_in_folder", "--help", "open_folder_error:not an absolute path"],
        ["reveal_in_folder", "mailto:hr@example.com", "open_folder_error:not an absolute path"],
    ];
    for (const [command, filePath, message] of refusals)
        assert.deepEqual(await invoke(browser, command, { filePath }), { ok: false, message, isError: true }, `${command} ${filePath}`);
    assert.equal(openerLog(), `${resume}\n`);
});
