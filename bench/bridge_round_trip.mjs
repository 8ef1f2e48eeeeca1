// The page's bridge in the real application: how long a call takes from the page's invoke to its
// answer, beside the page's own JSON.stringify and JSON.parse of the same call and answer, the
// least that any bridge must do with them, and beside the same call in a second build.
//   small call: "app|version", answered by the shell at once
//   scan: "scan_folder" of a folder of 2,000 PDF files, whose answer lists them all
//   8 MB write: "fs|write_text_file" of an 8 MB text (a backup's JSON, Chinese and Latin mixed)
// BRIVEL_BUILD_DIR chooses the build to measure, BRIVEL_ANCHOR_BUILD_DIR a second one to set beside
// it (another checkout's build, say). Each build's application runs in a process of its own for
// the whole run, and the two take their rounds in turn, A B A B, so that a change of the machine's
// load falls on both. BENCH_RUNS sets the number of rounds (7). Run inside an X server:
// bench/bridge_round_trip.sh does that with Xvfb.
import { fork } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { spread } from "./figures.mjs";

const cases = [
    { name: "small call", calls: 1000 },
    { name: "2,000-entry scan", calls: 10 },
    { name: "8 MB write", calls: 5 },
];

/** One build's application, answering its coordinator's requests for a round of a case. */
async function side() {
    const { startHarness } = await import("../tests/e2e/app/harness.mjs");
    const harness = await startHarness();
    try {
        const browser = await harness.openApp();
        await browser.$("main.main").waitForExist();
        const folder = path.join(harness.home, "resumes");
        fs.mkdirSync(folder);
        for (let i = 0; i < 2000; i++) fs.writeFileSync(path.join(folder, `候选人_${String(i).padStart(4, "0")}_后端开发.pdf`), "%PDF-1.4\n");
        // A backup's text: records with Chinese and Latin text, some 8 MB of UTF-8.
        const record = JSON.stringify({ id: "E000001", name: "后端工程师（Go）", jd: "负责分布式存储与调度系统的设计与开发，熟悉 Kubernetes。".repeat(4), folderPath: "/home/ana/简历" });
        const backup = `[${Array(Math.ceil((8 << 20) / Buffer.byteLength(record))).fill(record).join(",")}]`;
        const calls = {
            "small call": ["app|version", {}],
            "2,000-entry scan": ["scan_folder", { folderPath: folder }],
            "8 MB write": ["fs|write_text_file", { path: path.join(harness.home, "backup.json"), contents: backup }],
        };
        process.send({ ready: harness.root });
        for await (const request of messages()) {
            if (request.stop) break;
            const [command, args] = calls[request.case];
            process.send(await round(browser, command, args, request.calls));
        }
    } finally {
        await harness.stop();
        process.disconnect();
    }
}

/** The coordinator's requests, one at a time. */
async function* messages() {
    const queue = [];
    let wake = null;
    process.on("message", (message) => {
        queue.push(message);
        wake?.();
    });
    for (;;) {
        while (queue.length === 0) await new Promise((resolve) => (wake = resolve));
        yield queue.shift();
    }
}

/** The mean time of `calls` calls in the page, and of the page's own JSON work on each. */
async function round(browser, command, args, calls) {
    const figure = await browser.executeAsync(
        (command, args, calls, done) => {
            (async () => {
                let answer;
                const start = performance.now();
                for (let i = 0; i < calls; i++) answer = await window.__BRIVEL_SHELL__.invoke(command, args);
                const bridge = (performance.now() - start) / calls;
                const ownStart = performance.now();
                for (let i = 0; i < calls; i++) {
                    JSON.parse(JSON.stringify({ command, args }));
                    JSON.parse(JSON.stringify(answer ?? null));
                }
                return { bridge, own: (performance.now() - ownStart) / calls };
            })().then(done, (error) => done({ error: String(error) }));
        },
        command,
        args,
        calls,
    );
    if (figure.error) throw new Error(`${command}: ${figure.error}`);
    return figure;
}

/** Starts a side for the build in `buildDir` and waits until its application is up. */
async function startSide(label, buildDir) {
    const child = fork(fileURLToPath(import.meta.url), ["--side"], { env: { ...process.env, BRIVEL_BUILD_DIR: buildDir } });
    const answers = [];
    let waiting = null;
    let ended = null;
    child.on("message", (message) => (waiting ? (waiting.resolve(message), (waiting = null)) : answers.push(message)));
    child.on("exit", (code) => {
        ended = new Error(`the ${label} side ended (${code}) before the run did`);
        waiting?.reject(ended);
    });
    const next = () => {
        if (answers.length > 0) return Promise.resolve(answers.shift());
        if (ended) return Promise.reject(ended);
        return new Promise((resolve, reject) => (waiting = { resolve, reject }));
    };
    await next();
    return {
        label,
        buildDir,
        child,
        async run(request) {
            child.send(request);
            return next();
        },
        async stop() {
            if (child.exitCode !== null) return;
            const exited = new Promise((resolve) => child.once("exit", resolve));
            child.send({ stop: true });
            await exited;
        },
    };
}

const ms = (value) => (value < 10 ? value.toFixed(3) : value.toFixed(1));
const times = (values) => `${spread(values, (v) => v.toFixed(2))}x`;

async function compare() {
    const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
    const build = path.resolve(process.env.BRIVEL_BUILD_DIR ?? path.join(root, "build"));
    const anchorBuild = process.env.BRIVEL_ANCHOR_BUILD_DIR ? path.resolve(process.env.BRIVEL_ANCHOR_BUILD_DIR) : null;
    const rounds = Number(process.env.BENCH_RUNS ?? 7);
    const sides = [];
    try {
        sides.push(await startSide("build", build));
        if (anchorBuild) sides.push(await startSide("anchor", anchorBuild));
        console.log(`bridge round trip, ${rounds} rounds with the sides in turn; median [min, max] of the rounds`);
        for (const side of sides) console.log(`  ${side.label}: ${side.buildDir}`);
        for (const { name, calls } of cases) {
            const figures = new Map(sides.map((side) => [side, []]));
            for (let r = 0; r < rounds; r++) for (const side of sides) figures.get(side).push(await side.run({ case: name, calls }));
            console.log(name);
            for (const side of sides) {
                const own = figures.get(side);
                console.log(
                    `  ${side.label.padEnd(7)} bridge ${`${spread(own.map((f) => f.bridge), ms)} ms`.padEnd(30)} page's own JSON ${`${spread(own.map((f) => f.own), ms)} ms`.padEnd(30)}` +
                        `bridge/own ${times(own.map((f) => f.bridge / Math.max(f.own, 0.001)))}`,
                );
            }
            if (sides.length === 2) {
                const [mine, anchor] = sides.map((side) => figures.get(side));
                console.log(`  build/anchor, round by round: ${times(mine.map((f, i) => f.bridge / anchor[i].bridge))}`);
            }
        }
    } finally {
        for (const side of sides) await side.stop();
    }
}

if (process.argv[2] === "--side") await side();
else await compare();
