// Start-up and idle memory of the application beside a bare WebKitGTK window.
//   first paint: process start to the page's first contentful paint (Paint Timing in the page),
//     which the application's sidebar alone already makes
//   home page drawn: process start to the first frame drawn with the home page's title in the
//     main area, what the user waits for (the frame after the one the title entered)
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

// Watches every frame of the page until one starts with the home page's title in the main area,
// and answers the start of the frame after it, when that one has been drawn. `late`: the title was
// there before the watch began, so the figure is only an upper bound.
function homePageDrawn(browser) {
    return browser.executeAsync((done) => {
        const shown = () => document.querySelector("main.main .topbar-title")?.textContent === "全部评测";
        const late = shown();
        const watch = () => {
            if (!shown()) return requestAnimationFrame(watch);
            requestAnimationFrame(() => done({ at: performance.timeOrigin + performance.now(), late }));
        };
        watch();
    });
}

async function measureApp(harness) {
    const started = Date.now();
    const browser = await harness.openApp();
    const home = await homePageDrawn(browser);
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
    return { firstPaint: paintedAt - started, homeDrawn: home.at - started, late: home.late, ...memory };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

// The first run warms the caches; the figures are the median of the others, then the cold one.
function summary(name, samples) {
    const warm = samples.slice(1);
    const figure = (key) => (samples[0][key] === undefined ? "-" : `${seconds(median(warm.map((s) => s[key])))} / ${seconds(samples[0][key])}`);
    return {
        name,
        firstPaint: figure("firstPaint"),
        homeDrawn: figure("homeDrawn"),
        memory: `${median(warm.map((s) => s.pssMb)).toFixed(0)} MB (${median(warm.map((s) => s.rssMb)).toFixed(0)} MB), ${warm[0].processes} processes`,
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

const columns = (cells) => cells[0].padEnd(23) + cells[1].padEnd(21) + cells[2].padEnd(21) + cells[3];
console.log(`start-up and idle memory, median of ${runs - 1} warm runs / the first (cold) run`);
console.log(columns(["", "first paint", "home page drawn", "idle memory PSS (RSS), all processes"]));
for (const row of [summary("bare WebKitGTK window", anchor), summary("brivel", app)])
    console.log(columns([row.name, row.firstPaint, row.homeDrawn, row.memory]));
console.log(columns(["goal", "under 0.5 s warm", "", "under 150 MB for all processes"]));
const late = app.filter((s) => s.late).length;
if (late) console.log(`(${late} of ${runs} starts had drawn the home page before the watch began: those figures are upper bounds)`);
