// Starts what a run of the real application needs: a private home and XDG folders, the stand-in
// service (when it is built), WebKitWebDriver, and webdriverio sessions of the application.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { remote } from "webdriverio";

export const buildDir = path.resolve(process.env.BRIVEL_BUILD_DIR ?? new URL("../../../build", import.meta.url).pathname);
export const appBinary = path.join(buildDir, "brivel");
export const artifactsDir = path.join(buildDir, "artifacts");

async function freePort() {
    const server = net.createServer();
    server.listen(0, "127.0.0.1");
    await once(server, "listening");
    const { port } = server.address();
    server.close();
    await once(server, "close");
    return port;
}

// How long a suite waits for a condition unless it says otherwise: generous, since a machine whose
// every core is busy can take many times longer than an idle one, and a wait ends as soon as its
// condition holds.
export const patienceMs = 60000;

async function waitFor(check, what, timeoutMs = patienceMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        try {
            const value = await check();
            if (value) return value;
        } catch {
            // not yet
        }
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
}

// Ends a webdriverio session within the suite's patience: a driver that does not answer must not
// hold the suite.
async function endSession(session) {
    let bound;
    await Promise.race([session.deleteSession().catch(() => {}), new Promise((resolve) => (bound = setTimeout(resolve, patienceMs)))]).finally(() =>
        clearTimeout(bound),
    );
}

/** Ends a child process, at once if SIGTERM is not enough within 5 s. */
export function stopProcess(child) {
    if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
    // Waited on now, so this process stays up for it (see keepUntilExit).
    child.ref();
    const exited = once(child, "exit");
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    return exited.finally(() => clearTimeout(timer));
}

// A started process's output reaches this process's standard error through pipes of its own,
// which nothing here waits on: the test runner waits for the end of this process's output, and a
// process that outlived its suite (an application that its driver left running, say) would
// otherwise hold that output, and with it the runner, for as long as it ran.
function relayOutput(...streams) {
    for (const stream of streams) {
        if (!stream) continue;
        stream.on("data", (chunk) => process.stderr.write(chunk));
        stream.on("error", () => {});
        stream.unref();
    }
}

// The stand-ins that startStandinAtApiBase started: every harness's stop ends those still running,
// whatever became of the suite's own hook that ends them.
const standinsAtApiBase = new Set();

// Keeps the child in `set` until it ends. The child does not keep this process up (a suite that
// never ends its harness still ends, and its processes with it: see endLeftovers); whatever
// waits for the child's end keeps it up meanwhile (child.ref()).
function keepUntilExit(set, child) {
    set.add(child);
    child.once("exit", () => set.delete(child));
    child.unref();
    return child;
}

function signalProcess(pid, signal) {
    try {
        process.kill(pid, signal);
    } catch {
        // gone meanwhile
    }
}

// The stand-in service prints "listening on http://127.0.0.1:PORT" once it is ready.
async function startStandin(logFile, port) {
    const binary = path.join(buildDir, "brivel-standin");
    if (!fs.existsSync(binary)) return null;
    const child = spawn(binary, ["--port", String(port), "--log", logFile], { stdio: ["ignore", "pipe", "pipe"] });
    relayOutput(child.stderr);
    const lines = readline.createInterface({ input: child.stdout });
    // The bound's timer must not outlive the start: a pending timer keeps the test run alive.
    let bound;
    const first = await Promise.race([
        once(lines, "line").then(([line]) => line),
        once(child, "exit").then(() => null),
        new Promise((resolve) => (bound = setTimeout(() => resolve(null), patienceMs))),
    ]).finally(() => clearTimeout(bound));
    const match = first && /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(first);
    if (!match) {
        await stopProcess(child);
        throw new Error(`the stand-in service did not start: ${first}`);
    }
    child.stdout.unref();
    return { child, base: match[1] };
}

// A start of the application that writes its exit status to `statusFile` when it ends (the
// driver is its parent and keeps the status to itself), and its standard error to `stderrFile`.
// Signals reach the application.
function recordingStart(dir, { statusFile, stderrFile }) {
    const script = path.join(dir, `start-recording-${Date.now()}.sh`);
    const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;
    fs.writeFileSync(
        script,
        [
            "#!/bin/sh",
            `${quote(appBinary)} "$@" <&0 ${stderrFile ? `2>>${quote(stderrFile)} ` : ""}&`,
            "pid=$!",
            'trap \'kill -TERM "$pid"\' TERM INT HUP',
            'while :; do wait "$pid"; status=$?; kill -0 "$pid" 2>/dev/null || break; done',
            statusFile ? `echo "$status" > ${quote(statusFile)}` : "",
            'exit "$status"',
            "",
        ].join("\n"),
        { mode: 0o755 },
    );
    return script;
}

/** The service base built into the application (a development build's is on loopback). */
export const apiBase = new URL(process.env.BRIVEL_API_BASE ?? "http://127.0.0.1:8787");
/** Only a service base on loopback can be answered by the stand-in; suites skip what needs it. */
export const serviceIsLocal = apiBase.protocol === "http:" && apiBase.hostname === "127.0.0.1";

/**
 * The stand-in service on the application's own service base, for runs that score. Runs of
 * other checkouts on this machine may hold the port for a while; the start is retried within a
 * bound.
 */
export async function startStandinAtApiBase(logFile, timeoutMs = 90000) {
    if (!serviceIsLocal) throw new Error(`the stand-in service cannot answer for ${apiBase.origin}, which is not on loopback`);
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const child = keepUntilExit(
            standinsAtApiBase,
            spawn(path.join(buildDir, "brivel-standin"), ["--port", apiBase.port, "--log", logFile], { stdio: ["ignore", "pipe", "pipe"] }),
        );
        relayOutput(child.stderr);
        const [line] = await Promise.race([once(readline.createInterface({ input: child.stdout }), "line"), once(child, "exit").then(() => [null])]);
        if (line !== null) {
            if (!/^listening on http:\/\/127\.0\.0\.1:\d+$/.test(String(line))) {
                await stopProcess(child);
                throw new Error(`the stand-in service said: ${line}`);
            }
            child.stdout.unref();
            return child;
        }
        if (Date.now() > deadline) throw new Error(`the stand-in service could not listen on ${apiBase.host}`);
        await new Promise((resolve) => setTimeout(resolve, 500));
    }
}

// `standinPort`: where the stand-in service listens (0: a free port of its own). `env`: more
// variables for the driver and the application it starts (a PATH with fake programs, say).
export async function startHarness({ standinPort = 0, env: extraEnv = {} } = {}) {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), "brivel-e2e-"));
    const home = path.join(root, "home");
    for (const dir of ["home", "data", "cache", "config", "runtime"]) fs.mkdirSync(path.join(root, dir), { mode: 0o700 });
    // Under automation the application's file dialogs take their answers from this file, one a
    // line, instead of showing (no driver can reach a native dialog).
    const dialogAnswers = path.join(root, "dialog-answers");
    const env = {
        ...process.env,
        BRIVEL_AUTOMATION_DIALOG_ANSWERS: dialogAnswers,
        HOME: home,
        XDG_DATA_HOME: path.join(root, "data"),
        XDG_CACHE_HOME: path.join(root, "cache"),
        XDG_CONFIG_HOME: path.join(root, "config"),
        XDG_RUNTIME_DIR: path.join(root, "runtime"),
        DBUS_SESSION_BUS_ADDRESS: "disabled:",
        ...extraEnv,
    };
    // Every process this harness starts itself: the driver, the drivers that attach to a running
    // application, and the applications of launchApp.
    const children = new Set();
    const standin = await startStandin(path.join(root, "standin.log"), standinPort);
    if (standin) keepUntilExit(children, standin.child);
    const port = await freePort();
    // The applications that the driver starts inherit its output, and so the relay's pipes.
    const driver = keepUntilExit(children, spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] }));
    relayOutput(driver.stdout, driver.stderr);
    await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok, "WebKitWebDriver");

    // The processes of this harness's application (its web processes and its PDF helper too),
    // told apart by their private data folder, however they were started: by the driver, by
    // launchApp, or by the application itself when it restarts. The driver has the folder as well
    // and is left out.
    const dataHome = `XDG_DATA_HOME=${env.XDG_DATA_HOME}`;
    const ownProcesses = () => {
        const found = [];
        for (const entry of fs.readdirSync("/proc")) {
            if (!/^\d+$/.test(entry) || Number(entry) === driver.pid) continue;
            try {
                if (fs.readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(dataHome))
                    found.push({
                        pid: Number(entry),
                        exe: fs.readlinkSync(`/proc/${entry}/exe`),
                        args: fs.readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0").slice(1, -1),
                    });
            } catch {
                // not ours to read, or gone
            }
        }
        return found;
    };
    // The executable as /proc names it, whatever path led to it.
    const appExecutable = fs.existsSync(appBinary) ? fs.realpathSync(appBinary) : appBinary;
    // The PDF helper is the application's own executable too, started with its hidden flag.
    const appPids = () => ownProcesses().filter((p) => p.exe === appExecutable && p.args[0] !== "--brivel-pdf-helper").map((p) => p.pid);
    const appPid = () => appPids()[0] ?? null;

    // Ends every application process of this harness as the system ends an application (SIGTERM),
    // and waits until they and their web processes and helpers have finished their own shutdown.
    // What is still there after the suite's patience is killed, and the wait then fails with what
    // was left: nothing of a harness's application outlives the wait.
    async function endApplications() {
        for (const pid of appPids()) signalProcess(pid, "SIGTERM");
        try {
            await waitFor(() => ownProcesses().length === 0, "the application and its web processes to end");
        } catch (error) {
            const left = ownProcesses();
            for (const { pid } of left) signalProcess(pid, "SIGKILL");
            await waitFor(() => ownProcesses().length === 0, "the killed processes to go", 10000).catch(() => {});
            throw new Error(`${error.message}; killed what was left: ${left.map(({ pid, exe }) => `${path.basename(exe)} (${pid})`).join(", ")}`);
        }
    }

    // webdriverio's options for a session through the driver on `driverPort`.
    const sessionOptions = (driverPort, capabilities) => ({
        hostname: "127.0.0.1",
        port: driverPort,
        path: "/",
        logLevel: "error",
        connectionRetryCount: 0,
        // The bound of one driver command, a new session's start of the application included.
        connectionRetryTimeout: 5 * patienceMs,
        // The bound of webdriverio's own waits: waitUntil, waitForExist and the wait for
        // an element that every element command makes first.
        waitforTimeout: patienceMs,
        capabilities: {
            "wdio:enforceWebDriverClassic": true,
            // The driver's own bounds: a script such as the wait for a drawn frame, and a page
            // load. Its default 30 s for a script was too short on a busy machine.
            timeouts: { script: 3 * patienceMs, pageLoad: 3 * patienceMs, implicit: 0 },
            ...capabilities,
        },
    });

    // Should this process end while processes of the harness still run (a suite that never
    // stopped its harness, or whose hooks never ran), they end with it.
    const endLeftovers = () => {
        for (const child of children) signalProcess(child.pid, "SIGKILL");
        for (const { pid } of ownProcesses()) signalProcess(pid, "SIGKILL");
        fs.rmSync(root, { recursive: true, force: true });
    };
    process.once("exit", endLeftovers);

    let session = null;
    let stopped = false;
    const harness = {
        root,
        home,
        standin,
        // A new application process under automation. An application of this harness that is
        // still running (one that a failed test left open) is ended first, with its session, so
        // that every test starts from a clean state.
        // With `exitStatusFile`, the process's exit status is written there when it ends; with
        // `stderrFile`, its standard error goes there.
        async openApp({ exitStatusFile, stderrFile } = {}) {
            await harness.closeLeftApp();
            const binary =
                exitStatusFile || stderrFile ? recordingStart(root, { statusFile: exitStatusFile, stderrFile }) : appBinary;
            session = await remote(sessionOptions(port, { "webkitgtk:browserOptions": { binary, args: ["--automation"] } }));
            return session;
        },
        /**
         * Starts a new application process under automation itself, with WebKit's remote
         * inspector on a loopback port, for runs that outlive a session: WebKit ends the session
         * of a page whose web process has ended, while the application goes on. `attach()` opens
         * a session to the running application (ending the previous one first). `exited` answers
         * the exit status (or the signal) once the process has ended; with `stderrFile`, its
         * standard error goes there. As with openApp, a running application is ended first.
         */
        async launchApp({ stderrFile } = {}) {
            await harness.closeLeftApp();
            const inspectorPort = await freePort();
            const stderr = stderrFile ? fs.openSync(stderrFile, "a") : "pipe";
            const child = keepUntilExit(
                children,
                spawn(appBinary, ["--automation"], {
                    env: { ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` },
                    stdio: ["ignore", "pipe", stderr],
                }),
            );
            if (stderrFile) fs.closeSync(stderr);
            relayOutput(child.stdout, child.stderr);
            const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve(code ?? signal)));
            // Not started with the application's folders, so that it is not taken for one of its
            // processes.
            const driverPort = await freePort();
            const attachDriver = keepUntilExit(
                children,
                spawn("WebKitWebDriver", [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], { stdio: ["ignore", "pipe", "pipe"] }),
            );
            relayOutput(attachDriver.stdout, attachDriver.stderr);
            await waitFor(async () => (await fetch(`http://127.0.0.1:${driverPort}/status`)).ok, "the attaching WebKitWebDriver");
            return {
                pid: child.pid,
                // Waited on, so this process stays up for it.
                get exited() {
                    child.ref();
                    return exited;
                },
                async attach() {
                    const previous = session;
                    session = null;
                    if (previous) await endSession(previous);
                    session = await waitFor(() => remote(sessionOptions(driverPort, {})), "a session of the running application");
                    return session;
                },
            };
        },
        appPid,
        // The pids of the application's web processes.
        webProcessPids: () => ownProcesses().filter((p) => path.basename(p.exe) === "WebKitWebProcess").map((p) => p.pid),
        /**
         * Queues the answers of the next file dialogs the page opens, in order: a path is the
         * user's choice, "" or null a cancelled dialog. A dialog with no answer left is cancelled.
         */
        answerDialogs(...answers) {
            fs.appendFileSync(dialogAnswers, answers.map((answer) => `${answer ?? ""}\n`).join(""));
        },
        // Ends the application as the system would end it, waits until it has finished its own
        // shutdown, then ends the session; with nothing open, it does nothing. Every application
        // process of the harness is ended, however it was started, and one that does not end
        // within the suite's patience is killed, and the call fails. The driver's own end of a
        // session asks the page to close, which this application does not do on request (its
        // window's close and Quit end it); the driver then answers "no such window", which
        // webdriverio prints.
        async closeApp() {
            const current = session;
            session = null;
            try {
                await endApplications();
            } finally {
                if (current) await endSession(current);
            }
        },
        // closeApp for what an earlier test left open; its failure is told, not thrown, since the
        // test that starts now is not the one that left it.
        async closeLeftApp() {
            if (session === null && ownProcesses().length === 0) return;
            await harness.closeApp().catch((error) => console.error(`harness: ending the application left open: ${error.message}`));
        },
        // Ends everything the harness started, whatever state the suite left it in: the
        // application (closeApp), the drivers, the stand-ins (those of startStandinAtApiBase
        // too) and any process of the application that is left; then removes its folders. A
        // failure of closeApp is thrown once all of that is done.
        async stop() {
            if (stopped) return;
            stopped = true;
            let failure = null;
            try {
                await harness.closeApp();
            } catch (error) {
                failure = error;
            }
            for (const child of [...children, ...standinsAtApiBase]) await stopProcess(child);
            for (const { pid } of ownProcesses()) signalProcess(pid, "SIGKILL");
            process.removeListener("exit", endLeftovers);
            fs.rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
            if (failure) throw failure;
        },
        waitFor,
    };
    return harness;
}

/** How many TCP connections the process `pid` holds to the loopback port `port`. */
export function connectionsTo(pid, port) {
    const sockets = new Set();
    for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
        try {
            const inode = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`))?.[1];
            if (inode) sockets.add(inode);
        } catch {
            // closed meanwhile
        }
    }
    return fs
        .readFileSync(`/proc/${pid}/net/tcp`, "utf8")
        .split("\n")
        .slice(1)
        .map((line) => line.trim().split(/\s+/))
        .filter((fields) => fields.length > 9 && parseInt(fields[2].split(":")[1], 16) === port && sockets.has(fields[9])).length;
}

/** A memory figure of the process `pid` from its status ("VmRSS", "VmHWM"), in bytes. */
function memoryFigure(pid, field) {
    return Number(new RegExp(`^${field}:\\s+(\\d+) kB$`, "m").exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]) * 1024;
}

/** The most memory the process `pid` has held so far, in bytes (its resident high-water mark). */
export const peakMemory = (pid) => memoryFigure(pid, "VmHWM");

/** The memory the process `pid` holds now, in bytes (its resident set). */
export const residentMemory = (pid) => memoryFigure(pid, "VmRSS");

/** The requests that the stand-in service at `base` has had, in order. */
export async function serviceLog(base) {
    return (await fetch(`${base}/_standin/log`)).json();
}

/** Queues a fault of the stand-in service at `base`: {path, fault, count, match} (see the README). */
export async function queueServiceFault(base, fault) {
    const answer = await fetch(`${base}/_standin/faults`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(fault) });
    if (answer.status !== 200) throw new Error(`the stand-in service refused the fault ${JSON.stringify(fault)}: ${answer.status}`);
}

/** Clears the queued faults of the stand-in service at `base`, and lets the calls it holds go on. */
export async function clearServiceFaults(base) {
    const answer = await fetch(`${base}/_standin/faults`, { method: "DELETE" });
    if (answer.status !== 200) throw new Error(`the stand-in service did not clear its faults: ${answer.status}`);
}

/**
 * Lets the calls that the fault "hold" keeps under way at the stand-in service at `base` go on:
 * all of them, or with `match` those whose body holds that text.
 */
export async function releaseHeldCalls(base, match) {
    const answer = await fetch(`${base}/_standin/release`, {
        method: "POST",
        ...(match === undefined ? {} : { headers: { "Content-Type": "application/json" }, body: JSON.stringify({ match }) }),
    });
    if (answer.status !== 200) throw new Error(`the stand-in service did not release its held calls: ${answer.status}`);
}

// Runs a page call through the bridge and answers {ok, value} or {ok: false, message, isError}.
export async function invoke(browser, command, args) {
    return browser.execute(
        async (name, callArgs) => {
            try {
                const value = await window.__BRIVEL_SHELL__.invoke(name, callArgs);
                return { ok: true, value: value === undefined ? null : value };
            } catch (error) {
                // Not "error": a result with that member reads as a WebDriver failure to webdriverio.
                return { ok: false, message: error.message, isError: error instanceof Error };
            }
        },
        command,
        args ?? {},
    );
}
