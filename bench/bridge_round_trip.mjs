// The page's bridge in the real application: how long a call takes from the page's invoke to its
// answer, beside the page's own JSON.stringify and JSON.parse of the same call and answer, the
// least that any bridge must do with them.
//   small call: "app|version", answered by the shell at once
//   scan: "scan_folder" of a folder of 2,000 PDF files, whose answer lists them all
//   8 MB write: "fs|write_text_file" of an 8 MB text (a backup's JSON, Chinese and Latin mixed)
// Run inside an X server: bench/bridge_round_trip.sh does that with Xvfb. BRIVEL_BUILD_DIR
// chooses the build to measure (another checkout's, to set two side by side).
import fs from "node:fs";
import path from "node:path";

import { startHarness } from "../tests/e2e/app/harness.mjs";

const rounds = Number(process.env.BENCH_RUNS ?? 5);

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

    const cases = [
        { name: "small call", command: "app|version", args: {}, calls: 500 },
        { name: "2,000-entry scan", command: "scan_folder", args: { folderPath: folder }, calls: 10 },
        { name: "8 MB write", command: "fs|write_text_file", args: { path: path.join(harness.home, "backup.json"), contents: backup }, calls: 5 },
    ];
    console.log(`bridge round trip (${harness.root}): median of ${rounds} rounds, [min, max]; the page's own stringify and parse of the call and its answer beside`);
    for (const { name, command, args, calls } of cases) {
        const figures = [];
        for (let round = 0; round < rounds; round++)
            figures.push(
                await browser.executeAsync(
                    (command, args, calls, done) => {
                        (async () => {
                            let answer;
                            const start = performance.now();
                            for (let i = 0; i < calls; i++) answer = await window.__BRIVEL_SHELL__.invoke(command, args);
                            const bridge = (performance.now() - start) / calls;
                            const ownStart = performance.now();
                            for (let i = 0; i < calls; i++) {
                                JSON.parse(JSON.stringify({ id: "0123456789abcdef0123456789abcdef-1", command, args }));
                                JSON.parse(JSON.stringify(answer ?? null));
                            }
                            return { bridge, own: (performance.now() - ownStart) / calls };
                        })().then(done, (error) => done({ error: String(error) }));
                    },
                    command,
                    args,
                    calls,
                ),
            );
        const failed = figures.find((figure) => figure.error);
        if (failed) throw new Error(`${name}: ${failed.error}`);
        const spread = (key) => {
            const values = figures.map((figure) => figure[key]).sort((a, b) => a - b);
            const ms = (value) => (value < 10 ? value.toFixed(3) : value.toFixed(1));
            return `${ms(values[Math.floor(values.length / 2)])} ms [${ms(values[0])}, ${ms(values.at(-1))}]`;
        };
        const ratio = figures.map((figure) => figure.bridge / Math.max(figure.own, 0.001)).sort((a, b) => a - b)[Math.floor(figures.length / 2)];
        console.log(`  ${name.padEnd(18)} bridge ${spread("bridge").padEnd(28)} page's own ${spread("own").padEnd(28)} ${ratio.toFixed(1)}x`);
    }
} finally {
    await harness.stop();
}
