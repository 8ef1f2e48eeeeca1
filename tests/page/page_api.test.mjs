// The page's door to the shell, as the window injects it, run in Node with a message handler that
// keeps what it is given: what a call posts, and which calls it refuses before posting anything.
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
    const posted = [];
    const window = { webkit: { messageHandlers: { brivel: { postMessage: (message) => (posted.push(message), Promise.resolve("answered")) } } } };
    new Function("window", script)(window);
    return { invoke: window.__BRIVEL_SHELL__.invoke, posted };
}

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

test("a call that fits the bound exactly is posted as the token and its JSON text, and a byte less refuses it", async () => {
    for (const [name, args] of Object.entries(argumentCases)) {
        const message = token + JSON.stringify({ command: "scan_folder", args });
        const fitting = pageApi(utf8Length(message));
        assert.equal(await fitting.invoke("scan_folder", args), "answered", name);
        assert.deepEqual(fitting.posted, [message], name);

        const tight = pageApi(utf8Length(message) - 1);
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
    assert.deepEqual(posted, [`${token}{"command":"check_file_exists","args":{"filePath":"/x"}}`]);
});
