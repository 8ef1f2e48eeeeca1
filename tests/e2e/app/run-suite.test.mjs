// The suite runner's exit status, which ctest reads: a suite all of whose tests skipped
// themselves is reported as skipped (77), a suite that ran some of its tests passes or fails by
// them, and nothing that failed is ever reported as skipped. What a suite leaves running is
// ended, and fails it, also when it holds the suite's output. The suites are written here.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { runSuiteFile } from "./suite-run.mjs";

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "brivel-run-suite-"));
after(() => fs.rmSync(dir, { recursive: true, force: true }));

const head = 'import { after, before, describe, it, test } from "node:test";\n';
const suites = {
    "every test skipped itself": {
        body: `test("a", { skip: "no service" }, () => {});
describe("group", () => { it("b", { skip: true }, () => {}); });
after(() => {});`,
        status: 77,
    },
    "some tests ran and passed, the others skipped": {
        body: `test("a", () => {});
test("b", { skip: "no service" }, () => {});`,
        status: 0,
    },
    "a test that ran failed, the others skipped": {
        body: `test("a", () => { throw new Error("broken"); });
test("b", { skip: "no service" }, () => {});`,
        status: 1,
    },
    "every test skipped itself, but a hook failed": {
        body: `after(() => { throw new Error("broken"); });
test("a", { skip: "no service" }, () => {});`,
        status: 1,
    },
    "a hook before the tests failed": {
        body: `before(() => { throw new Error("broken"); });
test("a", () => {});
test("b", { skip: "no service" }, () => {});`,
        status: 1,
    },
    "the file failed before it declared a test": {
        body: `throw new Error("broken");`,
        status: 1,
    },
    "every test ran and passed": {
        body: `test("a", () => {});
describe("group", () => { it("b", () => {}); });`,
        status: 0,
    },
};

function statusOf(name, body) {
    const file = path.join(dir, `${name.replaceAll(" ", "-").replaceAll(",", "")}.test.mjs`);
    fs.writeFileSync(file, head + body + "\n");
    return runSuiteFile(file);
}

for (const [name, { body, status }] of Object.entries(suites)) {
    test(`${name}: exit status ${status}`, async () => {
        const outcome = await statusOf(name, body);
        assert.equal(outcome.status, status, outcome.output);
    });
}

test("the report is the one node --test prints", async () => {
    const { output } = await statusOf("report", 'test("a", () => {});\ntest("b", { skip: "no service" }, () => {});');
    assert.match(output, /^ok 1 - a$/m);
    assert.match(output, /^ok 2 - b # SKIP no service$/m);
    assert.match(output, /^# skipped 1$/m);
});

/** Whether the process `pid` runs (a zombie, which only waits for its parent to collect it, does not). */
function isRunning(pid) {
    try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
        return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
    } catch {
        return false;
    }
}

// A process the suite started and left, such as an application its driver did not end: with its
// output elsewhere, and holding the suite's output, which the report waits on.
for (const [name, stdio] of [
    ["a process that the suite leaves running is ended, and the suite fails", "ignore"],
    ["a process left holding the suite's output does not hold the runner", "inherit"],
]) {
    test(name, { timeout: 120000 }, async () => {
        const pidFile = path.join(dir, `${stdio}.pid`);
        const body = `import { spawn } from "node:child_process";
import fs from "node:fs";
test("a", () => {
    const child = spawn("sleep", ["600"], { stdio: ${JSON.stringify(stdio)}, detached: true });
    child.unref();
    fs.writeFileSync(${JSON.stringify(pidFile)}, String(child.pid));
});`;
        const outcome = await statusOf(`left ${stdio}`, body);
        const left = Number(fs.readFileSync(pidFile, "utf8"));
        try {
            assert.equal(outcome.status, 1, outcome.output);
            assert.match(outcome.output, new RegExp(`^run-suite: the suite left sleep \\(${left}\\) running; ending them$`, "m"));
            assert.match(outcome.output, /^ok 1 - a$/m);
            assert.equal(isRunning(left), false);
        } finally {
            if (isRunning(left)) process.kill(left, "SIGKILL");
        }
    });
}
