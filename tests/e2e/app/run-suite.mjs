// node run-suite.mjs SUITE.test.mjs
//
// Runs one suite of the real application as `node --test --test-concurrency=1` would (in a
// process of its own, one test at a time, with the same report) and tells ctest by the exit
// status how it went: 1 when anything failed (a hook, a test, the file itself), 77 when every
// test skipped itself and nothing failed (a build whose service base is not on loopback, where
// the stand-in cannot answer for the service), 0 otherwise. A suite that skipped some of its
// tests passes or fails by the ones it ran.
import path from "node:path";
import { run } from "node:test";
import { spec, tap } from "node:test/reporters";

const skippedStatus = 77;

const [suite, ...rest] = process.argv.slice(2);
if (!suite || rest.length > 0) {
    console.error("usage: node run-suite.mjs SUITE.test.mjs");
    process.exit(2);
}

let failed = false;
let ran = 0;
let skipped = 0;
const stream = run({ files: [path.resolve(suite)], concurrency: 1 });
stream.on("test:fail", () => {
    failed = true;
});
stream.on("test:pass", ({ details, skip }) => {
    // A describe block passes when its tests do; only the tests themselves count.
    if (details?.type === "suite") return;
    if (skip === undefined || skip === false) ran += 1;
    else skipped += 1;
});
stream.once("end", () => {
    if (failed) process.exitCode = 1;
    else if (ran === 0 && skipped > 0) process.exitCode = skippedStatus;
    else process.exitCode = 0;
});
// What `node --test` prints: TAP, or the spec report on a terminal.
stream.compose(process.stdout.isTTY ? new spec() : tap).pipe(process.stdout);
