// The web view's downloads in the real application: the JSON backup falls back to one when its
// write is refused, and every download lands in the user's downloads folder under a plain name,
// never over an earlier file and never outside the folder. A download that cannot be saved is
// told to the user.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, test } from "node:test";

import { appBinary, startHarness } from "./harness.mjs";
import { dismissWelcome, expectHomePage, openFromSidebar } from "./ui.mjs";

let harness;
let browser;
let downloads;

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    harness = await startHarness();
    // No user-dirs file: the downloads folder is the default one, made by the first download.
    downloads = path.join(harness.home, "Downloads");
});

// Each test starts the application itself; one that failed still ends it, so the next starts
// clean.
afterEach(async () => {
    await harness?.closeApp();
});

after(async () => {
    if (harness) await harness.stop();
});

// The application as it starts, past the welcome card of a first start.
async function start(options) {
    browser = await harness.openApp(options);
    await expectHomePage(browser);
    if (await browser.$(".onb-card").isExisting()) await dismissWelcome(browser);
}

// Settings, Data Management, Export: the backup as the user makes it. Its save dialog is
// answered with a path whose write the file-system scope refuses.
async function exportBackup() {
    harness.answerDialogs(path.join(harness.root, "outside-the-scope", "backup.json"));
    await openFromSidebar(browser, "设置");
    await browser.$('.set-nav-item[data-item="data"]').click();
    await browser.$('.set-content-inner[data-section="data"] .set-btn-outline').click();
}

function entries() {
    return fs.existsSync(downloads) ? fs.readdirSync(downloads).sort() : [];
}

// The files kept in the downloads folder. A download is written in a hidden folder of its own,
// which goes once the download stands under its name (and the downloads folder has reached the
// disk, which a busy disk takes its time over).
function downloaded() {
    return entries().filter((file) => !file.startsWith("."));
}

function localDate(date) {
    return `${date.getFullYear()}${String(date.getMonth() + 1).padStart(2, "0")}${String(date.getDate()).padStart(2, "0")}`;
}

test("a backup whose write is refused ends as the backup file in the downloads folder", async () => {
    await start();
    const before = localDate(new Date());
    await exportBackup();
    const [name] = await harness.waitFor(() => (downloaded().length === 1 ? downloaded() : null), "the backup's download");
    // Named by the local date of the export (which may have just passed midnight).
    assert.ok([`brivel-export-${before}.json`, `brivel-export-${localDate(new Date())}.json`].includes(name), name);
    const backup = JSON.parse(fs.readFileSync(path.join(downloads, name), "utf8"));
    const stored = await browser.execute(() =>
        Object.fromEntries(
            ["brivel_evals", "brivel_batches", "brivel_favorites", "brivel_profile", "brivel_prefs"]
                .filter((key) => localStorage.getItem(key) !== null)
                .map((key) => [key, JSON.parse(localStorage.getItem(key))]),
        ),
    );
    const { _exportedAt, _version, ...records } = backup;
    assert.deepEqual(records, stored);
    assert.equal(_version, "v0.1.0-beta");
    assert.match(_exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(fs.existsSync(path.join(harness.root, "outside-the-scope")), false);

    // A second backup of the same day keeps the first and takes the next free name.
    const first = fs.readFileSync(path.join(downloads, name), "utf8");
    await exportBackup();
    const numbered = name.replace(/\.json$/, " (1).json");
    await harness.waitFor(() => downloaded().includes(numbered), "the second backup's download");
    assert.deepEqual(downloaded(), [name, numbered].sort());
    assert.equal(fs.readFileSync(path.join(downloads, name), "utf8"), first);
    assert.equal(JSON.parse(fs.readFileSync(path.join(downloads, numbered), "utf8"))._version, "v0.1.0-beta");
});

test("a download named with a path or with .. is saved under a plain name inside the downloads folder", async () => {
    // Names a page could offer; none may lead out of the folder.
    // A name of all 255 bytes a name may have still fits: its temporary file has a short name.
    const longest = `${"简".repeat(83)}1.json`;
    assert.equal(Buffer.byteLength(longest), 255);
    const cases = [
        ["../../.config/autostart/brivel.desktop", "brivel.desktop"],
        ["../escaped.json", "escaped.json"],
        ["..", "download"],
        [longest, longest],
    ];
    await start();
    for (const [offered, plain] of cases) {
        await browser.execute((name) => {
            const link = document.createElement("a");
            link.href = URL.createObjectURL(new Blob(["{}"], { type: "application/json" }));
            link.download = name;
            document.body.append(link);
            link.click();
            link.remove();
        }, offered);
        await harness.waitFor(() => downloaded().includes(plain), `the download offered as ${offered}`);
    }
    assert.equal(fs.existsSync(path.join(harness.home, ".config", "autostart")), false);
    assert.equal(fs.existsSync(path.join(harness.home, "escaped.json")), false);
    assert.equal(fs.existsSync(path.join(harness.root, "escaped.json")), false);
    // Nothing half-written is left behind: each download's own folder goes once it is kept.
    await harness.waitFor(() => entries().length === downloaded().length, "the downloads' own folders to go");
    assert.deepEqual(entries(), downloaded());
    assert.equal(fs.readFileSync(path.join(downloads, longest), "utf8"), "{}");
    assert.equal(await browser.execute(() => location.origin), "brivel://localhost");
    await harness.closeApp();
});

test("a download that cannot be saved is told to the user", async () => {
    // The downloads folder's place is taken by a file: nothing can be saved there.
    fs.renameSync(downloads, `${downloads}.kept`);
    fs.writeFileSync(downloads, "not a folder");
    const stderrFile = path.join(harness.root, "failed-download-stderr");
    try {
        await start({ stderrFile });
        await exportBackup();
        const windows = () => execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
        await harness.waitFor(() => windows().includes('"Download failed"'), "the message that the download failed");
        assert.match(fs.readFileSync(stderrFile, "utf8"), /^brivel: the download "brivel-export-\d{8}\.json" failed: .*Downloads: Not a directory$/m);
        assert.equal(fs.readFileSync(downloads, "utf8"), "not a folder");
        await harness.closeApp();
    } finally {
        fs.rmSync(downloads, { force: true });
        fs.renameSync(`${downloads}.kept`, downloads);
    }
});
