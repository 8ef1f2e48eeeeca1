// Start-up and idle memory of the application beside a bare WebKitGTK window.
//   first paint: process start to the page's first contentful paint (Paint Timing in the page)
//   idle memory: PSS (and RSS) of the process and all its web processes, 3 s after the paint
// Run inside an X server: bench/shell_startup.sh does that with Xvfb.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";

import { buildDir, startHarness } from "../tests/e2e/app/harness.mjs";

const runs = Number(process.env.BENCH_RUNS ?? 6);
const idleMs = 3000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function children() {
    const byParent = new Map();
    for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        try {
            const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
            const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
            if (!byParent.has(parent)) byParent.set(parent, []);
            byParent.get(parent).push(Number(entry));
        } catch {
            // gone
        }
    }
    return byParent;
}

function memoryOfTree(root) {
    const byParent = children();
    const pids = [root];
    for (let i = 0; i < pids.length; i++) pids.push(...(byParent.get(pids[i]) ?? []));
    let pss = 0;
    let rss = 0;
    for (const pid of pids) {
        try {
            pss += Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
            rss += Number(/^VmRSS:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
        } catch {
            // a kernel thread or gone
        }
    }
    return { pssMb: pss / 1024, rssMb: rss / 1024, processes: pids.length };
}

async function measureAnchor() {
    const started = Date.now();
    const child = spawn(path.join(buildDir, "brivel-bench-bare-webkit"), [], { stdio: ["ignore", "pipe", "ignore"] });
    const [line] = await Promise.race([
        new Promise((resolve) => readline.createInterface({ input: child.stdout }).once("line", (l) => resolve([l]))),
        sleep(15000).then(() => [null]),
    ]);
    if (!line) throw new Error("the anchor window did not paint");
    const firstPaint = JSON.parse(line).first_paint_epoch_ms - started;
    await sleep(idleMs);
    const memory = memoryOfTree(child.pid);
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    await exited;
    return { firstPaint, ...memory };
}

async function measureApp(harness) {
    const started = Date.now();
    const browser = await harness.openApp();
    const paintedAt = await harness.waitFor(
        () =>
            browser.execute(() => {
                const paint = performance.getEntriesByName("first-contentful-paint")[0];
                return paint ? performance.timeOrigin + paint.startTime : 0;
            }),
        "the first paint",
    );
    await sleep(idleMs);
    const memory = memoryOfTree(harness.appPid());
    await harness.closeApp();
    return { firstPaint: paintedAt - started, ...memory };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function summary(name, samples) {
    const warm = samples.slice(1);  // the first run warms the caches
    return {
        name,
        firstPaint: median(warm.map((s) => s.firstPaint)) / 1000,
        cold: samples[0].firstPaint / 1000,
        pss: median(warm.map((s) => s.pssMb)),
        rss: median(warm.map((s) => s.rssMb)),
        processes: warm[0].processes,
    };
}

const anchor = [];
for (let i = 0; i < runs; i++) anchor.push(await measureAnchor());
const harness = await startHarness();
const app = [];
try {
    for (let i = 0; i < runs; i++) app.push(await measureApp(harness));
} finally {
    await harness.stop();
}

console.log(`start-up and idle memory, median of ${runs - 1} warm runs (first run: cold)`);
console.log("                       first paint (warm / cold)   idle memory PSS (RSS), all processes");
for (const row of [summary("bare WebKitGTK window", anchor), summary("brivel", app)])
    console.log(
        `${row.name.padEnd(22)} ${row.firstPaint.toFixed(2)} s / ${row.cold.toFixed(2)} s`.padEnd(50) +
            `${row.pss.toFixed(0)} MB (${row.rss.toFixed(0)} MB), ${row.processes} processes`,
    );
console.log("goal                   first paint under 0.5 s warm   under 150 MB for all processes");
