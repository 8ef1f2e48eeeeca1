// node run-suite.mjs SUITE.test.mjs
//
// Runs one suite of the real application as `node --test --test-concurrency=1` would (in a
// process of its own, one test at a time, with the same report) and tells ctest by the exit
// status how it went: 1 when anything failed (a hook, a test, the file itself), 77 when every
// test skipped itself and nothing failed (a build whose service base is not on loopback, where
// the stand-in cannot answer for the service), 0 otherwise. A suite that skipped some of its
// tests passes or fails by the ones it ran.
//
// Nothing the suite started outlives it. Every process it starts carries a mark in its
// environment, however it was started (by the suite, by a driver the suite started, by an
// application that restarted itself); what still carries the mark once the suite's own process
// has ended is ended here, and the suite fails for it. A process left holding the suite's output
// would keep the report from ever ending, so once the suite's process is gone the runner waits
// for its report only a while before it ends what holds it.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { run } from "node:test";
import { spec, tap } from "node:test/reporters";

const skippedStatus = 77;
// How long what the suite started may take to end by itself once the suite's process has ended.
const graceMs = 10000;

const [suite, ...rest] = process.argv.slice(2);
if (!suite || rest.length > 0) {
    console.error("usage: node run-suite.mjs SUITE.test.mjs");
    process.exit(2);
}

const markName = "BRIVEL_SUITE_RUN";
const mark = `${markName}=${process.pid}-${crypto.randomUUID()}`;
process.env[markName] = mark.slice(markName.length + 1);

/** The processes of the machine: pid, parent and whether it carries this run's mark. */
function processes() {
    const found = [];
    for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        try {
            // The parent is the second field after the name, which may hold spaces and parentheses.
            const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
            const [, ppid] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
            const marked = fs.readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(mark);
            found.push({ pid: Number(entry), ppid: Number(ppid), marked, name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) });
        } catch {
            // gone, or not ours to read
        }
    }
    return found;
}

const leftBehind = () => processes().filter((p) => p.marked && p.pid !== process.pid);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Waits up to `ms` for what the suite left to end; answers what is still there. */
async function leftBehindAfter(ms) {
    for (let waited = 0; waited < ms && leftBehind().length > 0; waited += 100) await sleep(100);
    return leftBehind();
}

/** Ends what is left of the suite (SIGTERM, and SIGKILL to what is still there 5 s later). */
async function endLeftBehind(left) {
    console.error(`run-suite: the suite left ${left.map(({ name, pid }) => `${name} (${pid})`).join(", ")} running; ending them`);
    for (const signal of ["SIGTERM", "SIGKILL"]) {
        for (const { pid } of leftBehind()) {
            try {
                process.kill(pid, signal);
            } catch {
                // gone meanwhile
            }
        }
        await leftBehindAfter(5000);
    }
}

let failed = false;
let sawSuite = false;
let ran = 0;
let skipped = 0;
const stream = run({ files: [path.resolve(suite)], concurrency: 1 });
// The suite's process starts as its file is taken from the queue.
stream.once("test:dequeue", () => {
    sawSuite = true;
});
stream.on("test:fail", () => {
    failed = true;
});
stream.on("test:pass", ({ details, skip }) => {
    // A describe block passes when its tests do; only the tests themselves count.
    if (details?.type === "suite") return;
    if (skip === undefined || skip === false) ran += 1;
    else skipped += 1;
});

// The suite's own process is this runner's child. Once it has ended, a report that has still not
// ended after the grace is held open by something the suite left.
let reportEnded = false;
let suiteGoneSince = null;
let ending = null;
const watch = setInterval(() => {
    const all = processes();
    if (all.some((p) => p.ppid === process.pid)) {
        suiteGoneSince = null;
        return;
    }
    if (!sawSuite || reportEnded || ending) return;
    suiteGoneSince ??= Date.now();
    const left = all.filter((p) => p.marked && p.pid !== process.pid);
    if (left.length > 0 && Date.now() - suiteGoneSince > graceMs) {
        failed = true;
        ending = endLeftBehind(left);
    }
}, 500);
watch.unref();

stream.once("end", async () => {
    reportEnded = true;
    await ending;
    // What the suite started may still be finishing its own end.
    const left = await leftBehindAfter(graceMs);
    if (left.length > 0) {
        failed = true;
        await endLeftBehind(left);
    }
    clearInterval(watch);
    if (failed) process.exitCode = 1;
    else if (ran === 0 && skipped > 0) process.exitCode = skippedStatus;
    else process.exitCode = 0;
});
// What `node --test` prints: TAP, or the spec report on a terminal.
stream.compose(process.stdout.isTTY ? new spec() : tap).pipe(process.stdout);
