// What the harness guarantees every suite of the real application, on small suites written here
// and run as ctest runs a suite: a test that failed with its application open does not fail the
// tests after it, however the application was started; and a suite that never ends its harness
// still ends, leaving nothing of it running.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { runSuiteFile } from "./suite-run.mjs";

const harnessModule = new URL("./harness.mjs", import.meta.url).href;
const uiModule = new URL("./ui.mjs", import.meta.url).href;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "brivel-harness-"));
after(() => fs.rmSync(dir, { recursive: true, force: true }));

const head = `import assert from "node:assert/strict";
import fs from "node:fs";
import { after, test } from "node:test";
import { startHarness } from ${JSON.stringify(harnessModule)};
import { expectHomePage } from ${JSON.stringify(uiModule)};
`;

/** Runs the suite `body` as ctest runs one; answers its exit status and what it printed. */
function runOf(name, body) {
    const file = path.join(dir, `${name}.test.mjs`);
    fs.writeFileSync(file, head + body + "\n");
    return runSuiteFile(file);
}

/** The processes that run with the data folder of the harness whose root is `root`. */
function processesOf(root) {
    const dataHome = `XDG_DATA_HOME=${path.join(root, "data")}`;
    return fs.readdirSync("/proc").filter((entry) => {
        try {
            return /^\d+$/.test(entry) && fs.readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(dataHome);
        } catch {
            return false;
        }
    });
}

test("a test that fails with its application open leaves the next test a clean start", { timeout: 600000 }, async () => {
    // No hook of the suite ends an application after a test: the harness does it at the next start.
    const { status, output } = await runOf(
        "failed-open",
        `let harness;
after(async () => {
    await harness?.stop();
});
test("started by the driver, failed", async () => {
    harness = await startHarness();
    await expectHomePage(await harness.openApp());
    assert.fail("failed on purpose with the application open");
});
test("started by the driver after it", async () => {
    await expectHomePage(await harness.openApp());
    assert.equal(harness.webProcessPids().length, 1);
    await harness.closeApp();
});
test("started by the harness and attached to, failed", async () => {
    const app = await harness.launchApp();
    await expectHomePage(await app.attach());
    assert.fail("failed on purpose with the application open");
});
test("started by the driver after that", async () => {
    await expectHomePage(await harness.openApp());
    assert.equal(harness.webProcessPids().length, 1);
    await harness.closeApp();
});`,
    );
    assert.equal(status, 1, output);
    assert.match(output, /^not ok 1 - started by the driver, failed$/m);
    assert.match(output, /^ok 2 - started by the driver after it$/m);
    assert.match(output, /^not ok 3 - started by the harness and attached to, failed$/m);
    assert.match(output, /^ok 4 - started by the driver after that$/m);
    assert.doesNotMatch(output, /run-suite: the suite left/);
});

test("a suite that never ends its harness ends, and nothing of its application is left", { timeout: 600000 }, async () => {
    const rootFile = path.join(dir, "root");
    const { status, output } = await runOf(
        "never-stopped",
        `test("started by the harness and left running", async () => {
    const harness = await startHarness();
    fs.writeFileSync(${JSON.stringify(rootFile)}, harness.root);
    const app = await harness.launchApp();
    await expectHomePage(await app.attach());
    await expectHomePage(await harness.openApp());
});`,
    );
    assert.equal(status, 0, output);
    assert.match(output, /^ok 1 - started by the harness and left running$/m);
    assert.doesNotMatch(output, /run-suite: the suite left/);
    assert.deepEqual(processesOf(fs.readFileSync(rootFile, "utf8")), []);
});
