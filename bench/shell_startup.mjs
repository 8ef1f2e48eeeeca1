// Start-up and idle memory of the application beside a bare WebKitGTK window (the anchor), the
// two started in turn (anchor, application, anchor, application, ...) in one run, each as a user
// starts it: directly, with no driver attached.
//   first paint: process start to the page's first contentful paint (Paint Timing in the page),
//     which the application's sidebar alone already makes
//   home page drawn: process start to the start of the frame after the first one drawn with the
//     page's first render, at "/" the home page: what the user waits for
//   idle memory: PSS (and RSS) of the process and all its processes, 3 s after the paint
// The application writes its milestones to the file that BRIVEL_STARTUP_TIMELINE names (the
// native ones, and the page's performance entries); the anchor prints its own on one line; when
// each web process started comes from the kernel (to its 10 ms tick). The first round warms the
// caches and is shown apart; the ratios are those of the rounds after it.
// Where BRIVEL_ANCHOR_BUILD_DIR names a second build (the same program before a change, say), its
// application takes its turn in every round too (window, anchor build, build, window, ...), and
// the two builds are set beside each other round by round, so that a change of the machine's
// load falls on both.
// Run inside an X server: bench/shell_startup.sh does that with Xvfb. BRIVEL_BUILD_DIR chooses
// the build, BENCH_RUNS the number of rounds after the first.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

import { buildDir, serviceIsLocal, startStandinAtApiBase, stopProcess } from "../tests/e2e/app/harness.mjs";
import { median, spread } from "./figures.mjs";

const runs = Number(process.env.BENCH_RUNS ?? 7);
const anchorBuildDir = process.env.BRIVEL_ANCHOR_BUILD_DIR ? path.resolve(process.env.BRIVEL_ANCHOR_BUILD_DIR) : null;
const idleMs = 3000;
const boundMs = 60000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Private folders, so that neither side reads or leaves anything of the user's. The application's
// stay from one start to the next, as a user's do: the starts after the first are a returning
// user's.
const root = fs.mkdtempSync(path.join(os.tmpdir(), "brivel-bench-startup-"));
function privateEnv(name) {
    const dir = path.join(root, name);
    const env = { HOME: path.join(dir, "home") };
    for (const [variable, folder] of [["XDG_DATA_HOME", "data"], ["XDG_CACHE_HOME", "cache"], ["XDG_CONFIG_HOME", "config"], ["XDG_RUNTIME_DIR", "runtime"]]) {
        env[variable] = path.join(dir, folder);
    }
    for (const folder of Object.values(env)) fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
    return { ...process.env, ...env, DBUS_SESSION_BUS_ADDRESS: "disabled:" };
}

// The process and every process under it, from the kernel's lists of each thread's children.
function processTree(rootPid) {
    const pids = [rootPid];
    for (let i = 0; i < pids.length; i++) {
        try {
            for (const thread of fs.readdirSync(`/proc/${pids[i]}/task`))
                pids.push(...fs.readFileSync(`/proc/${pids[i]}/task/${thread}/children`, "utf8").split(" ").filter(Boolean).map(Number));
        } catch {
            // gone
        }
    }
    return pids;
}

function commandOf(pid) {
    try {
        return path.basename(fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0]);
    } catch {
        return "?";
    }
}

// PSS and RSS of the process and every process under it, and of each by name.
function memoryOfTree(rootPid) {
    let pss = 0;
    let rss = 0;
    const each = [];
    for (const pid of processTree(rootPid)) {
        try {
            const ownPss = Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
            const ownRss = Number(/^VmRSS:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
            pss += ownPss;
            rss += ownRss;
            each.push({ name: commandOf(pid), pssMb: ownPss / 1024 });
        } catch {
            // a kernel thread or gone
        }
    }
    return { pssMb: pss / 1024, rssMb: rss / 1024, processes: each };
}

// When a process of the tree was started, as the epoch time in ms (to the kernel's 10 ms tick).
function startedAt(pid) {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const ticks = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
    const uptimeS = Number(fs.readFileSync("/proc/uptime", "utf8").split(" ")[0]);
    return Date.now() - uptimeS * 1000 + ticks * 10;
}

async function stop(child) {
    const exited = child.exitCode === null && child.signalCode === null ? once(child, "exit") : Promise.resolve();
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
    await exited;
    clearTimeout(timer);
}

const anchorEnv = privateEnv("anchor");

// The web process of the tree, once it runs.
const webProcessOf = (pid) => processTree(pid).find((child) => commandOf(child) === "WebKitWebProcess") ?? null;

async function measureAnchor() {
    const started = Date.now();
    const child = spawn(path.join(buildDir, "brivel-bench-bare-webkit"), [], { env: anchorEnv, stdio: ["ignore", "pipe", "inherit"] });
    const lines = readline.createInterface({ input: child.stdout });
    const deadline = started + boundMs;
    let line = null;
    let webProcess = null;
    lines.once("line", (text) => (line = text));
    while (line === null) {
        if (Date.now() > deadline) throw new Error("the anchor window did not paint");
        await sleep(10);
        webProcess ??= webProcessOf(child.pid);
    }
    const times = JSON.parse(line);
    const marks = [
        { name: "process started", at: 0 },
        { name: "main", at: times.main_epoch_ms - started },
        { name: "display opened", at: times.display_opened_epoch_ms - started },
        { name: "window shown", at: times.window_shown_epoch_ms - started },
        { name: "page: navigation start", at: times.navigation_start_epoch_ms - started },
        { name: "page: first-contentful-paint", at: times.first_paint_epoch_ms - started },
    ];
    if (webProcess) marks.push({ name: "web process started", at: startedAt(webProcess) - started });
    await sleep(Math.max(0, times.first_paint_epoch_ms + idleMs - Date.now()));
    const memory = memoryOfTree(child.pid);
    await stop(child);
    return { firstPaint: times.first_paint_epoch_ms - started, marks, ...memory };
}

let appRuns = 0;

// The milestones the application wrote so far, each with its time in ms since `started`.
function readTimeline(file, started) {
    const marks = [];
    let text = "";
    try {
        text = fs.readFileSync(file, "utf8");
    } catch {
        return marks;
    }
    const seen = new Set();
    for (const line of text.split("\n")) {
        if (!line) continue;
        const record = JSON.parse(line);
        if (record.mark) {
            marks.push({ name: record.mark, at: record.at - started });
            continue;
        }
        const entry = record.page;
        const key = `${entry.entryType} ${entry.name}`;
        if (seen.has(key)) continue;
        seen.add(key);
        const at = (time) => entry.timeOrigin + time - started;
        if (entry.entryType === "navigation") {
            marks.push({ name: "page: navigation start", at: at(entry.startTime) });
            for (const field of ["responseEnd", "domInteractive", "domContentLoadedEventEnd", "loadEventEnd"])
                if (entry[field]) marks.push({ name: `page: ${field}`, at: at(entry[field]) });
        } else if (entry.entryType === "resource") {
            marks.push({ name: `page: resource ${entry.name} ended`, at: at(entry.responseEnd || entry.startTime + entry.duration) });
        } else {
            marks.push({ name: `page: ${entry.name}`, at: at(entry.startTime) });
        }
    }
    return marks;
}

// One start of a build's application, with the folders that build's application keeps.
async function measureApp({ dir, env }) {
    const file = path.join(root, `timeline-${appRuns++}.jsonl`);
    const started = Date.now();
    const child = spawn(path.join(dir, "brivel"), [], { env: { ...env, BRIVEL_STARTUP_TIMELINE: file }, stdio: ["ignore", "ignore", "inherit"] });
    const deadline = started + boundMs;
    let webProcess = null;
    let marks = [];
    const find = (name) => marks.find((mark) => mark.name === name)?.at;
    while (find("page: first-contentful-paint") === undefined || find("page: brivel:first-render-drawn") === undefined) {
        if (Date.now() > deadline) throw new Error(`the application did not draw its page within ${boundMs} ms`);
        if (child.exitCode !== null) throw new Error(`the application ended with ${child.exitCode}`);
        await sleep(10);
        webProcess ??= webProcessOf(child.pid);
        marks = readTimeline(file, started);
    }
    if (webProcess) marks.push({ name: "web process started", at: startedAt(webProcess) - started });
    const firstPaint = find("page: first-contentful-paint");
    await sleep(Math.max(0, started + firstPaint + idleMs - Date.now()));
    const memory = memoryOfTree(child.pid);
    await stop(child);
    marks.push({ name: "process started", at: 0 });
    marks.sort((a, b) => a.at - b.at);
    return { firstPaint, homeDrawn: find("page: brivel:first-render-drawn"), marks, ...memory };
}

// The builds whose applications are measured: the anchor build first in each round, then this one.
const builds = [
    ...(anchorBuildDir ? [{ label: "anchor build", dir: anchorBuildDir, env: privateEnv("anchor-build") }] : []),
    { label: "brivel", dir: buildDir, env: privateEnv("app") },
];

const standin = serviceIsLocal ? await startStandinAtApiBase(path.join(root, "standin.log")) : null;
const loadBefore = os.loadavg();
const pairs = [];
try {
    for (let i = 0; i <= runs; i++) {
        const anchor = await measureAnchor();
        const apps = [];
        for (const build of builds) apps.push(await measureApp(build));
        pairs.push({ anchor, app: apps.at(-1), anchorApp: anchorBuildDir ? apps[0] : null });
        const shown = apps.map((app, j) => `${builds[j].label} ${app.firstPaint.toFixed(0)} / ${app.homeDrawn.toFixed(0)} ms`).join("; ");
        process.stderr.write(`round ${i}: anchor ${anchor.firstPaint.toFixed(0)} ms; ${shown}\n`);
    }
} finally {
    if (standin) await stopProcess(standin);
    fs.rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
}
const loadAfter = os.loadavg();

const ms = (value) => `${(value / 1000).toFixed(2)} s`;
const mb = (value) => `${value.toFixed(0)} MB`;
const times = (value) => `${value.toFixed(2)}x`;

const [cold, ...warm] = pairs;
const column = (cells, widths) => cells.map((cell, i) => String(cell).padEnd(widths[i] ?? 0)).join("");
// The sides of the table: the window, then each build with its ratios to the window.
const sides = [
    ...(anchorBuildDir ? [{ label: "anchor build", of: (p) => p.anchorApp }] : []),
    { label: "brivel", of: (p) => p.app },
];
const widths = [22, 26, ...sides.flatMap(() => [26, 30])];
const header = ["", "bare WebKitGTK window", ...sides.flatMap(({ label }) => [label, `ratio (${label} / window)`])];
const row = (name, window, figure, format, ratioOf) =>
    column([name, window, ...sides.flatMap(({ of }) => [spread(warm.map((p) => figure(of(p))), format), spread(warm.map((p) => ratioOf(p, of(p))), times)])], widths);
console.log(`start-up and idle memory, ${warm.length} warm rounds with the sides in turn (window, ${sides.map(({ label }) => label).join(", ")}), median [min, max]; load ${loadBefore.map((l) => l.toFixed(1)).join(" ")} before, ${loadAfter.map((l) => l.toFixed(1)).join(" ")} after, ${os.cpus().length} cores`);
if (anchorBuildDir) console.log(`  anchor build: ${anchorBuildDir}\n  brivel: ${buildDir}`);
console.log(column(header, widths));
console.log(row("first paint", spread(warm.map((p) => p.anchor.firstPaint), ms), (app) => app.firstPaint, ms, (p, app) => app.firstPaint / p.anchor.firstPaint));
console.log(row("home page drawn", "(its first paint)", (app) => app.homeDrawn, ms, (p, app) => app.homeDrawn / p.anchor.firstPaint));
console.log(row("idle memory, PSS", spread(warm.map((p) => p.anchor.pssMb), mb), (app) => app.pssMb, mb, (p, app) => app.pssMb / p.anchor.pssMb));
console.log(row("idle memory, RSS", spread(warm.map((p) => p.anchor.rssMb), mb), (app) => app.rssMb, mb, (p, app) => app.rssMb / p.anchor.rssMb));
console.log(column(["the cold first round", `${ms(cold.anchor.firstPaint)}, ${mb(cold.anchor.pssMb)}`, ...sides.flatMap(({ of }) => [`${ms(of(cold).firstPaint)} / ${ms(of(cold).homeDrawn)}, ${mb(of(cold).pssMb)}`, ""])], widths));
if (anchorBuildDir) {
    const byRound = (figure) => spread(warm.map((p) => figure(p.app) / figure(p.anchorApp)), times);
    console.log(`brivel / anchor build, round by round: first paint ${byRound((app) => app.firstPaint)}, home page drawn ${byRound((app) => app.homeDrawn)}, idle PSS ${byRound((app) => app.pssMb)}`);
}

const byProcess = (samples) => {
    const names = new Map();
    for (const sample of samples)
        for (const { name, pssMb } of sample.processes) names.set(name, [...(names.get(name) ?? []), pssMb]);
    return [...names].map(([name, values]) => `${name} ${mb(median(values))}${values.length > samples.length ? ` (${values.length / samples.length} of them)` : ""}`).join(", ");
};
console.log(`idle PSS by process, median: window: ${byProcess(warm.map((p) => p.anchor))}`);
for (const { label, of } of sides) console.log(`${" ".repeat(29)}${label}: ${byProcess(warm.map(of))}`);

// The timeline of each build's warm start whose home page came at the median, beside the
// window's start of the same round where the window has the same milestone.
for (const { label, of } of sides) {
    const middle = median(warm.map((p) => of(p).homeDrawn));
    const shown = warm.find((p) => of(p).homeDrawn === middle);
    console.log(`timeline of one start of ${label} (the median one), ms since the process started`);
    console.log(`  ${label.slice(0, 6).padStart(6)}  ${"window".padStart(6)}`);
    for (const mark of of(shown).marks) {
        const beside = shown.anchor.marks.find((other) => other.name === mark.name)?.at;
        console.log(`  ${mark.at.toFixed(0).padStart(6)}  ${(beside === undefined ? "" : beside.toFixed(0)).padStart(6)}  ${mark.name}`);
    }
}
