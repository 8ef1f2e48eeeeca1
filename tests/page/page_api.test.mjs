// The page's door to the shell, as the window injects it, run in Node with a message handler that
// keeps what it is given: what a call posts, which calls it refuses before posting anything, and
// how the shell's answers, which come as scripts of their own, settle the calls.
import assert from "node:assert/strict";
import fs from "node:fs";
import { test } from "node:test";

const source = fs.readFileSync(new URL("../../src/shell/gtk/page_api.js", import.meta.url), "utf8");
const token = "0123456789abcdef0123456789abcdef";

/** The page's API with a bound of `maxMessageBytes`, and the messages it has posted. */
function pageApi(maxMessageBytes) {
    const values = {
        __BRIVEL_BRIDGE_TOKEN__: JSON.stringify(token),
        __BRIVEL_MAX_JSON_DEPTH__: "127",
        __BRIVEL_MAX_MESSAGE_BYTES__: String(maxMessageBytes),
        __BRIVEL_COMMAND_DEPTH_ERROR__: JSON.stringify("`{key}` of `{command}` too deep"),
        __BRIVEL_SERVICE_DEPTH_ERROR__: JSON.stringify("{command} too deep"),
        __BRIVEL_COMMAND_SIZE_ERROR__: JSON.stringify("`{key}` of `{command}` too large"),
        __BRIVEL_SERVICE_SIZE_ERROR__: JSON.stringify("{command} too large"),
    };
    let script = source;
    for (const [placeholder, value] of Object.entries(values)) {
        assert.ok(script.includes(placeholder), placeholder);
        script = script.replace(placeholder, value);
    }
    // The shell takes each message (its reply is WebKit's undefined), and answers "answered"
    // later, unless the test answers itself.
    const posted = [];
    const handler = {
        reply: () => Promise.resolve(undefined),
        answer: (id) => setTimeout(() => window.__BRIVEL_SHELL__.__answer(id, true, JSON.stringify("answered"))),
    };
    const window = {
        webkit: {
            messageHandlers: {
                brivel: {
                    postMessage: (message) => {
                        posted.push(message);
                        handler.answer(JSON.parse(message.slice(token.length)).id);
                        return handler.reply();
                    },
                },
            },
        },
    };
    new Function("window", script)(window);
    const { invoke, __answer: answer } = window.__BRIVEL_SHELL__;
    return { invoke, answer, posted, handler, ids: () => posted.map((message) => JSON.parse(message.slice(token.length)).id) };
}

/** What the page posts for a call named `id`. */
const messageOf = (id, command, args) => token + JSON.stringify({ id, command, args });
// The name of a page's first call: the load's random part and the call's number.
const firstCall = /^[0-9a-f]{32}-1$/;

const utf8Length = (text) => Buffer.byteLength(text, "utf8");

const shared = (levels) => {
    let value = { name: "x" };
    for (let i = 0; i < levels; i++) value = [value, value];
    return value;
};

// Arguments of every kind JSON.stringify writes in its own way.
const argumentCases = {
    "plain text": { filePath: "/home/ana/resume.pdf" },
    "text with escapes": { text: 'line\n\t"quoted" \\ \u0001\u001f' },
    "Chinese and emoji": { name: "张伟_iOS开发_5年", mark: "😀👍" },
    "a lone surrogate": { text: "a\ud800b" },
    "a text cut inside an emoji": { text: "简历😀".slice(0, 3), reversed: "\udc00\ud800", kept: "😀" },
    "a lone surrogate in a member name": { ["a\udc00"]: { ["\ud83d"]: 1 } },
    "a backslash before what reads as an escape": { text: "\\ud800 \\\\ud800 \\\ud800" },
    numbers: { values: [0, -0, 1.5, 1e21, -1e-7, NaN, Infinity, 12345678901234567890] },
    "booleans and null": { yes: true, no: false, none: null },
    "members left out": { gone: undefined, fn: () => 1, sym: Symbol("s"), kept: 1 },
    "array elements written as null": { list: [undefined, () => 1, Symbol("s"), 2] },
    "sparse and empty arrays": { list: [1, , 3], empty: [], nested: [[], [[]]] },
    "typed arrays": { bytes: new Uint8Array([0, 9, 10, 255]), wide: new Float64Array([1.5, -2]), none: new Uint8Array(0) },
    // Nothing of this call's text is longer than the shortest it could be.
    "a typed array of zeros": { zeros: new Uint8Array(120) },
    "buffers and views": { buffer: new ArrayBuffer(8), view: new DataView(new ArrayBuffer(4)) },
    "maps and sets": { map: new Map([["a", 1]]), set: new Set([1, 2]) },
    "own toJSON": { when: new Date(0), custom: { toJSON: () => ({ long: "x".repeat(50) }) } },
    "a member whose toJSON gives nothing": { kept: 1, dropped: { toJSON: () => undefined } },
    "an element whose toJSON is shorter than it": { list: [{ toJSON: () => 1, long: "x".repeat(40) }] },
    "boxed values": { text: new String("boxed"), number: new Number(5), flag: new Boolean(false) },
    "shared parts": { tree: shared(6) },
    "deep but within the bound": { deep: JSON.parse("[".repeat(120) + "]".repeat(120)) },
};

// JSON.stringify writes a lone surrogate as an escape; the page sends U+FFFD in its place, as
// TextEncoder writes it, so that the shell can read the text.
const wellFormed = (text) => text.replace(/\\(\\|ud[89a-f][0-9a-f]{2})/g, (escape, rest) => (rest === "\\" ? escape : "\ufffd"));

test("a call that fits the bound exactly is posted as the token and its JSON text, and a byte less refuses it", async () => {
    for (const [name, args] of Object.entries(argumentCases)) {
        const length = utf8Length(wellFormed(messageOf("x".repeat(34), "scan_folder", args)));
        const fitting = pageApi(length);
        assert.equal(await fitting.invoke("scan_folder", args), "answered", name);
        const [id] = fitting.ids();
        assert.match(id, firstCall, name);
        assert.deepEqual(fitting.posted, [wellFormed(messageOf(id, "scan_folder", args))], name);
        // What is posted is Unicode throughout, and reads back as the page's own encoder has it.
        assert.equal(fitting.posted[0], fitting.posted[0].toWellFormed(), name);
        assert.equal(utf8Length(fitting.posted[0]), length, name);

        const tight = pageApi(length - 1);
        await assert.rejects(tight.invoke("scan_folder", args), (error) => error instanceof Error && / too large$/.test(error.message), name);
        assert.deepEqual(tight.posted, [], name);
    }
});

test("a value too large is refused with the bridge's text, naming the argument that is too large by itself", async (t) => {
    const { invoke, posted } = pageApi(1 << 20);
    // What is surely too large is refused without being written out: shared parts can stand for
    // more text than there is memory, and a large typed array's text takes long to write.
    const written = t.mock.method(JSON, "stringify");
    const refusals = [
        ["scan_folder", { folderPath: "x".repeat(1 << 20) }, "`folderPath` of `scan_folder` too large", false],
        ["scan_folder", { folderPath: "/", bytes: new Uint8Array(200000) }, "`bytes` of `scan_folder` too large", false],
        ["scan_folder", { folderPath: shared(40) }, "`folderPath` of `scan_folder` too large", false],
        // Neither argument is too large by itself.
        ["scan_folder", { a: "x".repeat(600000), b: "y".repeat(600000) }, "scan_folder too large", false],
        ["fs|write_text_file", { path: "/x", contents: "x".repeat(1 << 20) }, "fs|write_text_file too large", false],
        // What JSON makes of a text can be longer than the text, by its escapes and in UTF-8: such
        // a text is refused once written.
        ["scan_folder", { text: "\u0001".repeat(200000) }, "`text` of `scan_folder` too large", true],
        ["scan_folder", { text: "澜".repeat(400000) }, "`text` of `scan_folder` too large", true],
    ];
    for (const [command, args, refusal, writes] of refusals) {
        written.mock.resetCalls();
        await assert.rejects(invoke(command, args), (error) => error instanceof Error && error.message === refusal, refusal);
        assert.equal(written.mock.calls.some((call) => call.arguments[0]?.args === args), writes, refusal);
    }
    written.mock.restore();
    assert.deepEqual(posted, []);
    // The depth check comes first, and a cycle is too deep however small.
    const cycle = { name: "a" };
    cycle.self = cycle;
    await assert.rejects(invoke("scan_folder", { folderPath: cycle }), { message: "`folderPath` of `scan_folder` too deep" });
    assert.equal(await invoke("check_file_exists", { filePath: "/x" }), "answered");
    assert.equal(posted.length, 1);
    assert.match(posted[0], /^0123456789abcdef0123456789abcdef\{"id":"[0-9a-f]{32}-\d+","command":"check_file_exists","args":\{"filePath":"\/x"\}\}$/);
});

test("a text cut inside an emoji is sent with U+FFFD in its place, as TextEncoder writes it", async () => {
    const { invoke, posted } = pageApi(1 << 20);
    const text = "简历😀".slice(0, 3);
    await invoke("fs|write_text_file", { path: "/home/ana/备份.json", contents: text, [text]: text });
    const sent = JSON.parse(posted[0].slice(token.length));
    assert.deepEqual(sent.args, { path: "/home/ana/备份.json", contents: "简历\ufffd", ["简历\ufffd"]: "简历\ufffd" });
    assert.deepEqual(Buffer.from(sent.args.contents), Buffer.from(new TextEncoder().encode(text)));
});

test("the shell's answer settles the call it names, once, and nothing else", async () => {
    const page = pageApi(1 << 20);
    page.handler.answer = () => {};
    const results = [];
    let settled = 0;
    const settle = (promise, index) =>
        promise.then(
            (value) => (results[index] = { value }),
            (error) => (results[index] = { error }),
        ).finally(() => settled++);

    // A value arrives as JSON text, which the page parses; an error text rejects with an Error.
    const calls = [settle(page.invoke("scan_folder", { folderPath: "/a" }), 0), settle(page.invoke("scan_folder", { folderPath: "/b" }), 1)];
    const [first, second] = page.ids();
    assert.notEqual(first, second);
    const value = [{ name: "张伟😀.pdf", size_bytes: 9007199254740991 }, null, [], {}, "\u2028"];
    page.answer(second, false, 'fs|read_dir: /b: "No such file"');
    page.answer(first, true, JSON.stringify(value));
    // A second answer to a call, and an answer to a call of an earlier load of the page (whose
    // names began otherwise), settle nothing.
    page.answer(first, false, "again");
    page.answer(first.replace(/^[0-9a-f]{32}/, "0".repeat(32)), true, "1");
    await Promise.all(calls);
    assert.deepEqual(results[0], { value });
    assert.ok(results[1].error instanceof Error);
    assert.equal(results[1].error.message, 'fs|read_dir: /b: "No such file"');
    assert.equal(settled, 2);

    // Each load of the page names its calls afresh.
    const reloaded = pageApi(1 << 20);
    await reloaded.invoke("scan_folder", { folderPath: "/a" });
    assert.match(reloaded.ids()[0], firstCall);
    assert.notEqual(reloaded.ids()[0].slice(0, 32), first.slice(0, 32));
});

test("a message the shell refuses rejects its call with the shell's error, and a later answer is dropped", async () => {
    const page = pageApi(1 << 20);
    page.handler.answer = () => {};
    page.handler.reply = () => Promise.reject(new Error("invalid bridge message: not JSON"));
    const call = page.invoke("scan_folder", { folderPath: "/a" });
    await assert.rejects(call, (error) => error instanceof Error && error.message === "invalid bridge message: not JSON");
    page.answer(page.ids()[0], true, "1");
    // The shell's acknowledgement of a message it takes settles nothing: the answer does.
    page.handler.reply = () => Promise.resolve(undefined);
    let settled = false;
    const next = page.invoke("app|version", {}).finally(() => (settled = true));
    // The acknowledgement has been taken once a task has run after it.
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(settled, false);
    page.answer(page.ids()[1], true, '"0.1.2"');
    assert.equal(await next, "0.1.2");
});
