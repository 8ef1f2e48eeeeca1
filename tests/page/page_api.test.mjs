// The page's door to the shell, as the window injects it, run in Node with a message handler that
// keeps what it is given: what a call posts, which calls it refuses before posting anything, and
// how the shell's replies, which WebKit hands over as the messages of Errors, settle the calls.
import assert from "node:assert/strict";
import fs from "node:fs";
import { test } from "node:test";

const source = fs.readFileSync(new URL("../../src/shell/gtk/page_api.js", import.meta.url), "utf8");
const token = "0123456789abcdef0123456789abcdef";
const valueMark = "\u0001";
const errorMark = "\u0002";

/** The shell's reply with `value`, as WebKit hands it to the page. */
const valueReply = (value) => Promise.reject(new Error(valueMark + JSON.stringify(value)));
/** The shell's reply with the error text `text`. */
const errorReply = (text) => Promise.reject(new Error(errorMark + JSON.stringify(text)));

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
        __BRIVEL_VALUE_REPLY_MARK__: JSON.stringify(valueMark),
        __BRIVEL_ERROR_REPLY_MARK__: JSON.stringify(errorMark),
        __BRIVEL_DROPPED_CALL_ERROR__: JSON.stringify("dropped"),
    };
    let script = source;
    for (const [placeholder, value] of Object.entries(values)) {
        assert.ok(script.includes(placeholder), placeholder);
        script = script.replace(placeholder, value);
    }
    // The shell replies "answered" to each message, unless the test replies itself.
    const posted = [];
    const handler = { reply: () => valueReply("answered") };
    const window = {
        document: { loaded: 1 },
        webkit: {
            messageHandlers: {
                brivel: {
                    postMessage: (message) => {
                        posted.push(message);
                        return handler.reply(message);
                    },
                },
            },
        },
    };
    new Function("window", script)(window);
    const { invoke } = window.__BRIVEL_SHELL__;
    return { invoke, posted, handler, window };
}

/** What the page posts for a call. */
const messageOf = (command, args) => JSON.stringify({ token, command, args });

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
    // Halves of every kind, alone: the low halves, and the high ones beyond \ud8xx.
    "only low halves": { text: "😀简历".slice(1), last: "\udfff", first: "\udc00" },
    "a high half of the last block": { text: "a\udbffb", other: "\ud9ab\udaff" },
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
        const length = utf8Length(wellFormed(messageOf("scan_folder", args)));
        const fitting = pageApi(length);
        assert.equal(await fitting.invoke("scan_folder", args).catch((error) => error.message), "answered", name);
        assert.deepEqual(fitting.posted, [wellFormed(messageOf("scan_folder", args))], name);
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
        // (A long text goes beside the JSON text, unescaped, unless it is inside another value.)
        ["scan_folder", { text: ["\u0001".repeat(200000)] }, "`text` of `scan_folder` too large", true],
        ["scan_folder", { text: ["澜".repeat(400000)] }, "`text` of `scan_folder` too large", true],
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
    assert.equal(posted[0], messageOf("check_file_exists", { filePath: "/x" }));
});

test("a text cut inside an emoji is sent with U+FFFD in its place, as TextEncoder writes it", async () => {
    const { invoke, posted } = pageApi(1 << 20);
    const text = "简历😀".slice(0, 3);
    await invoke("fs|write_text_file", { path: "/home/ana/备份.json", contents: text, [text]: text });
    const sent = JSON.parse(posted[0]);
    assert.deepEqual(sent.args, { path: "/home/ana/备份.json", contents: "简历\ufffd", ["简历\ufffd"]: "简历\ufffd" });
    assert.deepEqual(Buffer.from(sent.args.contents), Buffer.from(new TextEncoder().encode(text)));
});

test("the shell's reply settles its call: a value from its JSON text, an error as an Error of its text", async () => {
    const page = pageApi(1 << 20);
    const value = [{ name: "张伟😀.pdf", size_bytes: 9007199254740991 }, null, [], {}, "\u2028", 0.1];
    const webKitsRefusal = new DOMException("Failed same-origin check.", "InvalidAccessError");
    const plainRefusal = new Error("calls not allowed outside the application's page");
    const cases = [
        [valueReply(value), { value }],
        [valueReply(null), { value: null }],
        [errorReply('fs|read_dir: /b: "No such file"'), { error: 'fs|read_dir: /b: "No such file"' }],
        // A NUL would end the reply's text; the error's JSON text keeps it.
        [errorReply("a\u0000b"), { error: "a\u0000b" }],
        // A refusal of WebKit's own, or one without a mark, is the call's error as it is.
        [Promise.reject(webKitsRefusal), { same: webKitsRefusal }],
        [Promise.reject(plainRefusal), { same: plainRefusal }],
        // WebKit's own reply without a text, for a message the shell let go unanswered.
        [Promise.resolve(undefined), { error: "dropped" }],
    ];
    for (const [reply, expected] of cases) {
        page.handler.reply = () => reply;
        const outcome = await page.invoke("scan_folder", { folderPath: "/a" }).then(
            (answer) => ({ value: answer }),
            (error) => (expected.same ? { same: error } : { error: error instanceof Error ? error.message : error }),
        );
        if (expected.same) assert.equal(outcome.same, expected.same);
        else assert.deepEqual(outcome, expected);
    }
});

test("each call is settled by its own message's reply, in whatever order the replies come", async () => {
    const page = pageApi(1 << 20);
    const replies = [];
    page.handler.reply = () => new Promise((_, reject) => replies.push(reject));
    const calls = ["/a", "/b", "/c"].map((folderPath) => page.invoke("scan_folder", { folderPath }));
    const settled = [];
    calls.forEach((call, i) => call.then((value) => settled.push([i, value]), (error) => settled.push([i, error.message])));
    replies[2](new Error(valueMark + JSON.stringify("c")));
    replies[0](new Error(errorMark + JSON.stringify("a failed")));
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(settled, [[2, "c"], [0, "a failed"]]);
    replies[1](new Error(valueMark + JSON.stringify({ b: 1 })));
    assert.deepEqual(await calls[1], { b: 1 });
});

test("a reply that comes once the page has gone settles nothing, and the page's script sees nothing of it", async () => {
    const page = pageApi(1 << 20);
    const replies = [];
    page.handler.reply = () => new Promise((resolve, reject) => replies.push({ resolve, reject }));
    const seen = [];
    const watch = (call) => call.then((value) => seen.push(value), (error) => seen.push(error.message));
    watch(page.invoke("scan_folder", { folderPath: "/a" }));
    watch(page.invoke("scan_folder", { folderPath: "/b" }));
    watch(page.invoke("scan_folder", { folderPath: "/c" }));
    // A reload: the window shows a new document, while this page's script still runs.
    page.window.document = { loaded: 2 };
    replies[0].reject(new Error(valueMark + JSON.stringify("the old page's answer")));
    replies[1].reject(new Error(errorMark + JSON.stringify("the page that made the call has gone")));
    replies[2].resolve(undefined);
    await new Promise((resolve) => setTimeout(resolve, 10));
    assert.deepEqual(seen, []);
});

test("a long text argument goes beside the call's JSON text as it is, whole, and within the bound", async (t) => {
    const long = 1 << 16;
    const page = pageApi(1 << 22);
    const contents = '{"name":"张伟"}'.repeat(long / 8);
    const encoded = t.mock.method(TextEncoder.prototype, "encode");
    const encodedTexts = (text) => encoded.mock.calls.filter((call) => call.arguments[0] === text).length;
    await page.invoke("fs|write_text_file", { path: "/home/ana/备份.json", contents, mode: 1 });
    assert.equal(encodedTexts(contents), 0);
    assert.deepEqual(page.posted.at(-1), [JSON.stringify({ token, command: "fs|write_text_file", args: { path: "/home/ana/备份.json", mode: 1 }, texts: ["contents"] }), contents]);

    // Each long member of the arguments goes beside, in order; a shorter one, a text inside another
    // value and a boxed text stay in the JSON text.
    const short = "x".repeat(long - 1);
    const args = { a: "a".repeat(long), short, nested: { b: "b".repeat(long) }, boxed: new String("c".repeat(long)), d: "d".repeat(long) };
    await page.invoke("save", args);
    const { a, d, ...rest } = args;
    assert.deepEqual(page.posted.at(-1), [JSON.stringify({ token, command: "save", args: rest, texts: ["a", "d"] }), a, d]);

    // Half a character goes as U+FFFD, as in the JSON text.
    const cut = "简历😀".repeat(long).slice(0, -1);
    await page.invoke("fs|write_text_file", { path: "/x", contents: cut });
    const [, sent] = page.posted.at(-1);
    assert.deepEqual(Buffer.from(sent), Buffer.from(new TextEncoder().encode(cut)));
    assert.equal(sent.toWellFormed(), sent);

    // Arguments that are not a plain object keep their long texts inside.
    await page.invoke("save", Object.assign(Object.create({ inherited: 1 }), { a: args.a }));
    assert.equal(typeof page.posted.at(-1), "string");

    // The bound holds for the JSON text and the texts beside it together, in UTF-8: a text that
    // takes fewer bytes than it could is measured exactly.
    const text = "x".repeat(long);
    const head = JSON.stringify({ token, command: "fs|write_text_file", args: { path: "/x" }, texts: ["contents"] });
    const fitting = pageApi(utf8Length(head) + long);
    assert.equal(await fitting.invoke("fs|write_text_file", { path: "/x", contents: text }), "answered");
    assert.equal(encodedTexts(text), 1);
    const tight = pageApi(utf8Length(head) + long - 1);
    await assert.rejects(tight.invoke("fs|write_text_file", { path: "/x", contents: text }), { message: "fs|write_text_file too large" });
    assert.deepEqual(tight.posted, []);
    encoded.mock.restore();
});
