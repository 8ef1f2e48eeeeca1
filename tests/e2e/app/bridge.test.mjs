// The page's bridge through a day's worth of calls: thousands of answers, large and small, keep the
// application up and as fast and as small as it started; every value comes back as it went; and
// the answers of a page that has gone, reloaded or with its web process ended, never reach the
// page that took its place. WebKit ends the driver's session with the page's process, so the run
// starts the application itself and attaches a session to it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { apiBase, clearServiceFaults, connectionsTo, queueServiceFault, releaseHeldCalls, residentMemory, serviceIsLocal, serviceLog, startHarness } from "./harness.mjs";
import { expectHomePage, reloadByKey } from "./ui.mjs";

const appConfig = JSON.parse(fs.readFileSync(new URL("../../../config/app.json", import.meta.url), "utf8"));

let harness;
let app;
let browser;

before(async () => {
    harness = await startHarness(serviceIsLocal ? { standinPort: Number(apiBase.port) } : {});
    app = await harness.launchApp({ stderrFile: path.join(harness.root, "stderr") });
    browser = await app.attach();
    await expectHomePage(browser);
});

after(async () => {
    if (harness) await harness.stop();
});

/** Fails the test at once with what the application said should it have ended. */
function assertUp(what) {
    if (harness.appPid() === app.pid) return;
    const said = fs.readFileSync(path.join(harness.root, "stderr"), "utf8").split("\n").slice(-5).join("\n");
    assert.fail(`the application ended ${what}; its last words:\n${said}`);
}

/**
 * Runs `count` calls of `command` one after another in the page and answers, for each, whether
 * its answer was right by `check` (the source of a function of the answer, run in the page).
 */
async function callsInPage(count, command, args, check) {
    try {
        return await browser.executeAsync(
            (times, name, callArgs, checkSource, done) => {
                const isRight = new Function("answer", `return (${checkSource})(answer);`);
                const rights = [];
                (async () => {
                    for (let i = 0; i < times; i++) {
                        try {
                            rights.push(isRight(await window.__BRIVEL_SHELL__.invoke(name, callArgs)));
                        } catch (error) {
                            rights.push(`refused: ${error?.message}`);
                        }
                    }
                    return { rights };
                })().then(done, (error) => done({ rights: [`failed: ${error}`] }));
            },
            count,
            command,
            args,
            check,
        );
    } catch (error) {
        assertUp(`during ${count} calls of ${command}`);
        throw error;
    }
}

test("thousands of answers, large and small: each is right, and the application stays up and as small", async () => {
    const folder = path.join(harness.home, "两千份简历");
    fs.mkdirSync(folder);
    const names = Array.from({ length: 2000 }, (_, i) => `候选人_${String(i).padStart(4, "0")}_后端开发.pdf`);
    for (const name of names) fs.writeFileSync(path.join(folder, name), "%PDF-1.4\n");

    // Each scan answers every file, in name order.
    const scanIsRight = `(files) => files.length === 2000 && files.every((f, i) => f.name === ${JSON.stringify("候选人_")} + String(i).padStart(4, "0") + ${JSON.stringify("_后端开发.pdf")} && f.size_bytes === 9)`;
    const scans = await callsInPage(20, "scan_folder", { folderPath: folder }, scanIsRight);
    assert.deepEqual(scans.rights, Array(20).fill(true));
    assertUp("during the scans");

    // Small calls, a command and a service of the shell in turn, in rounds; the memory is read
    // after each round.
    const version = appConfig.package_version;
    const rounds = [];
    const round = async (count) => {
        const command = await callsInPage(count / 2, "check_file_exists", { filePath: path.join(folder, names[7]) }, "(answer) => answer === true");
        const service = await callsInPage(count / 2, "app|version", {}, `(answer) => answer === ${JSON.stringify(version)}`);
        assert.deepEqual([...command.rights, ...service.rights], Array(count).fill(true));
        assertUp("during the small calls");
        rounds.push({ memory: residentMemory(app.pid) });
    };
    await round(100);
    for (let i = 0; i < 7; i++) await round(400);
    await round(100);
    const [first, last] = [rounds[0], rounds.at(-1)];
    // Flat: the memory does not grow with the calls made, as it would without bound with a fault
    // that keeps something of each answer. How fast a call is, bench/ measures.
    assert.ok(
        last.memory - first.memory < 48 << 20,
        `the application's memory grew from ${first.memory >> 20} MiB to ${last.memory >> 20} MiB over 3,000 small calls`,
    );
    await expectHomePage(browser);
});

// Values of every kind JSON carries, as the page sends them and as they must come back. Half
// characters (lone surrogates) cannot be carried as they are; they come back as U+FFFD, as the
// page's own TextEncoder writes them.
const planes = Array.from({ length: 17 }, (_, plane) => String.fromCodePoint(plane * 0x10000 + (plane === 0 ? 0x6f9c : 0x41)));
const valueCases = [
    ["text from every Unicode plane", planes.join(""), planes.join("")],
    ["the last code point", "\u{10ffff}\u{e0001}\u{f0000}", "\u{10ffff}\u{e0001}\u{f0000}"],
    ["control characters and escapes", '\u0000\u0001\u001f\u007f\t\n\r"\\/</script>', '\u0000\u0001\u001f\u007f\t\n\r"\\/</script>'],
    ["line and paragraph separators, a byte order mark and noncharacters", "\u2028\u2029\ufeff\ufffe\uffff", "\u2028\u2029\ufeff\ufffe\uffff"],
    ["an escape written as text", "\\u0000 \\ud800 \\\\", "\\u0000 \\ud800 \\\\"],
    ["a text cut inside an emoji", "简历😀".slice(0, 3), "简历\ufffd"],
    ["halves the wrong way round", "\udc00\ud800", "\ufffd\ufffd"],
    ["a member name with half a character", { ["a\udc00"]: "b\ud83d" }, { "a\ufffd": "b\ufffd" }],
    ["member names from every plane", Object.fromEntries(planes.map((c, i) => [c, i])), Object.fromEntries(planes.map((c, i) => [c, i]))],
    ["an empty member name", { "": "" }, { "": "" }],
    ["the largest and smallest numbers", [Number.MAX_VALUE, -Number.MAX_VALUE, Number.MIN_VALUE, -Number.MIN_VALUE, Number.EPSILON], null],
    ["integers at the edges of exactness", [Number.MAX_SAFE_INTEGER, -Number.MAX_SAFE_INTEGER, 2 ** 53, 2 ** 63, -(2 ** 63), 2 ** 64, 1e21], null],
    ["fractions", [0.1, 0.30000000000000004, 1e-7, 123456789.12345678, -0.5], null],
    ["zero", [0, -1, 1], null],
    ["null and booleans", [null, true, false], null],
    ["empty text, array and object", ["", [], {}], null],
    ["nested arrays and objects", { a: [[[]], [{}], { b: { c: [1, "二", null] } }], deep: JSON.parse("[".repeat(100) + "]".repeat(100)) }, null],
];

test("every kind of answer value comes back as it went, and an error as its text", { skip: !serviceIsLocal && "no stand-in service on the build's service base" }, async () => {
    // The stand-in service answers a score with the request's dimensions as they are, so a
    // value goes from the page to the shell, to the service and back, through the shell's
    // answer to the page.
    const request = {
        resume_text: "张伟",
        resume_filename: "张伟.pdf",
        rubric_snapshot: {
            snapshot_id: planes.join(""),
            hash: "\u0000\u2028😀",
            content: { dimensions: { hard: valueCases.map(([name, value]) => ({ id: value, name_internal: name, weight: 0 })) } },
        },
    };
    const outcome = await browser.execute(
        async (args, cases) => {
            // Equal as values: member order aside, which JSON objects do not keep.
            const same = (a, b) =>
                Object.is(a, b) ||
                (typeof a === "object" &&
                    typeof b === "object" &&
                    a !== null &&
                    b !== null &&
                    Array.isArray(a) === Array.isArray(b) &&
                    Object.keys(a).length === Object.keys(b).length &&
                    Object.keys(a).every((key) => Object.hasOwn(b, key) && same(a[key], b[key])));
            const answer = await window.__BRIVEL_SHELL__.invoke("score_resume", args);
            const wrong = answer.dimensions
                .map((dimension, i) => [dimension, cases[i]])
                .filter(([dimension, [name, sent, expected]]) => dimension.name_internal !== name || !same(dimension.id, expected ?? sent))
                .map(([dimension, [name]]) => `${name}: ${JSON.stringify(dimension.id)}`);
            let refusal;
            try {
                await window.__BRIVEL_SHELL__.invoke("fs|read_text_file", { path: "/nowhere/简历😀\u2028\"'.json" });
            } catch (error) {
                refusal = { isError: error instanceof Error, message: error.message };
            }
            return {
                count: answer.dimensions.length,
                wrong,
                snapshot: [same(answer.rubric_snapshot_id, args.request.rubric_snapshot.snapshot_id), same(answer.rubric_snapshot_hash, args.request.rubric_snapshot.hash)],
                refusal,
            };
        },
        { request },
        valueCases,
    );
    assert.equal(outcome.count, valueCases.length);
    assert.deepEqual(outcome.wrong, []);
    assert.deepEqual(outcome.snapshot, [true, true]);
    assert.deepEqual(outcome.refusal, {
        isError: true,
        message: `fs|read_text_file not allowed: path "/nowhere/简历😀\u2028"'.json" is outside the file-system scope`,
    });
    assertUp("during the values' calls");
});

test("a text cut inside an emoji is written with U+FFFD in its place, short or long", async () => {
    // A long text goes beside the call's JSON text, as a string of its own.
    const long = `{"names":"${"张伟😀".repeat(40000)}${"简历😀".slice(0, 3)}"}`;
    for (const [name, contents] of [
        ["备份.json", `{"name":"${"简历😀".slice(0, 3)}"}`],
        // Only low halves, and a high half of the last block, as the only halves of the call.
        ["低半.json", `{"name":"${"😀简历".slice(1)}","mark":"a\udbffb"}`],
        ["大备份.json", long],
    ]) {
        const file = path.join(harness.home, name);
        const written = await browser.execute(
            (target, text) =>
                window.__BRIVEL_SHELL__.invoke("fs|write_text_file", { path: target, contents: text }).then(
                    () => "written",
                    (error) => error.message,
                ),
            file,
            contents,
        );
        assert.equal(written, "written", name);
        assert.notEqual(contents, contents.toWellFormed(), name);
        assert.deepEqual(fs.readFileSync(file), Buffer.from(contents.toWellFormed()), name);
    }
});

/** Starts three calls in the page that the stand-in service holds, named `${tag}-0` to -2. */
function startHeldCalls(tag) {
    return browser.execute((name) => {
        window.__answers = [];
        for (let i = 0; i < 3; i++)
            window.__BRIVEL_SHELL__
                .invoke("score_resume", { request: { resume_text: name, resume_filename: `${name}-${i}.pdf`, rubric_snapshot: { snapshot_id: `${name}-${i}` } } })
                .then(
                    (answer) => window.__answers.push([i, answer.rubric_snapshot_id]),
                    (error) => window.__answers.push([i, `refused: ${error.message}`]),
                );
    }, tag);
}

async function heldAtService(tag) {
    const log = await serviceLog(harness.standin.base);
    return log.filter((entry) => entry.path === "/score" && entry.body.resume_filename?.startsWith(`${tag}-`)).length;
}

const answersInPage = () => browser.execute(() => window.__answers ?? null);

/**
 * The calls of the page that went (`oldTag`) are answered while the new page's calls (`newTag`)
 * are under way: none of those answers reaches the new page, and its own calls are answered
 * right, each with its own answer.
 */
async function onlyTheNewPageIsAnswered(oldTag, newTag) {
    const standin = harness.standin.base;
    const port = Number(apiBase.port);
    await startHeldCalls(newTag);
    await harness.waitFor(async () => (await heldAtService(newTag)) === 3, `the new page's calls at the service`);
    await releaseHeldCalls(standin, `"${oldTag}-`);
    await harness.waitFor(() => connectionsTo(app.pid, port) === 3, "the old page's calls to be answered");
    // A call made now is answered after the old answers went to the page, if any went.
    assert.equal(await browser.execute(() => window.__BRIVEL_SHELL__.invoke("app|name", {})), appConfig.product_name);
    assert.deepEqual(await answersInPage(), []);
    await releaseHeldCalls(standin, `"${newTag}-`);
    const answers = await harness.waitFor(async () => {
        const seen = await answersInPage();
        return seen?.length === 3 ? seen : null;
    }, "the new page's answers");
    assert.deepEqual(
        answers.sort(([a], [b]) => a - b),
        [0, 1, 2].map((i) => [i, `${newTag}-${i}`]),
    );
    await harness.waitFor(() => connectionsTo(app.pid, port) === 0, "every call to be answered");
    assertUp("while the answers came");
}

test("calls under way when the page is reloaded or its web process ends never reach the page that follows", { skip: !serviceIsLocal && "no stand-in service on the build's service base" }, async () => {
    const standin = harness.standin.base;
    await queueServiceFault(standin, { path: "/score", fault: "hold", count: 100 });
    // Each time, the page that goes has just been loaded and made the calls that a page makes
    // as it starts, as the page that follows does: were their calls named alike, the old answers
    // would settle the new calls.
    await reloadByKey(browser);
    await expectHomePage(browser);
    await startHeldCalls("before-reload");
    await harness.waitFor(async () => (await heldAtService("before-reload")) === 3, "the calls at the service");
    await reloadByKey(browser);
    await expectHomePage(browser);
    await onlyTheNewPageIsAnswered("before-reload", "after-reload");

    await reloadByKey(browser);
    await expectHomePage(browser);
    await startHeldCalls("before-kill");
    await harness.waitFor(async () => (await heldAtService("before-kill")) === 3, "the calls at the service");
    const [webProcess] = harness.webProcessPids();
    process.kill(webProcess, "SIGKILL");
    await harness.waitFor(() => {
        const pids = harness.webProcessPids();
        return pids.length === 1 && pids[0] !== webProcess;
    }, "the page's new web process");
    browser = await app.attach();
    await expectHomePage(browser);
    await onlyTheNewPageIsAnswered("before-kill", "after-kill");
    await clearServiceFaults(standin);
});
