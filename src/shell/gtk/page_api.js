// The page's door to the shell, injected at document start into the top frame.
(() => {
    "use strict";
    if (window.__BRIVEL_SHELL__) return;
    const channel = window.webkit.messageHandlers.brivel;
    const post = channel.postMessage.bind(channel);
    // The message handler is visible in every frame; the shell answers only calls that carry
    // this token, which only this script of the top frame knows. It stays in this closure.
    const token = __BRIVEL_BRIDGE_TOKEN__;
    const listeners = new Map();

    // The shell answers each call by its message's reply, which WebKit hands over as the message
    // of an Error: a mark, then the JSON text of the call's value or of its error text. A reply
    // without one is WebKit's own, for a call the shell let go unanswered; and WebKit refuses a
    // message of its own accord with an Error of its own.
    const valueMark = __BRIVEL_VALUE_REPLY_MARK__;
    const errorMark = __BRIVEL_ERROR_REPLY_MARK__;
    const droppedError = __BRIVEL_DROPPED_CALL_ERROR__;

    // WebKit hands a reply to the page that posted the message even once a reload has replaced
    // it, and that page's script still runs then, with `window` the page that followed. A call of
    // a page that has gone is never settled, so that none of its script acts on the page that
    // took its place. (The shell sends such a page nothing of an answer either.)
    const ownDocument = window.document;
    const shown = () => window.document === ownDocument;
    const never = () => new Promise(() => {});

    // The bridge refuses an argument nested deeper than this. The page refuses it itself, with
    // the bridge's own text, before it writes the argument out: writing one some thousands of
    // levels deep would run out of stack.
    const maxDepth = __BRIVEL_MAX_JSON_DEPTH__;
    const commandDepthError = __BRIVEL_COMMAND_DEPTH_ERROR__;
    const serviceDepthError = __BRIVEL_SERVICE_DEPTH_ERROR__;

    // The bridge reads a message only up to this many bytes of UTF-8. A call goes as one string,
    // its JSON text with the token as its first member, so that the shell knows who sent it and
    // how large it is before it reads any of it; an argument too large is refused here, with the
    // bridge's own text.
    const maxMessageBytes = __BRIVEL_MAX_MESSAGE_BYTES__;
    const commandSizeError = __BRIVEL_COMMAND_SIZE_ERROR__;
    const serviceSizeError = __BRIVEL_SERVICE_SIZE_ERROR__;
    const encoder = new TextEncoder();

    // The parts of a value: its elements, members or entries.
    function parts(value) {
        if (Array.isArray(value)) return Array.from({ length: value.length }, (_, i) => value[i]);
        if (value instanceof Map) return [...value.keys(), ...value.values()];
        if (value instanceof Set) return [...value.values()];
        if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return [];
        return Object.values(value);
    }

    // Whether `value` nests arrays and objects more than `levels` deep, the value itself being
    // the first level. The walk keeps its own list instead of recursing, so that it cannot
    // overflow the stack itself. A part met again is walked again only when it is met deeper
    // than before: shared parts are walked a bounded number of times, and a cycle, which nests
    // without end, is found too deep.
    function nestsDeeperThan(value, levels) {
        const deepest = new Map();
        const waiting = [[value, 1]];
        while (waiting.length > 0) {
            const [next, level] = waiting.pop();
            if (next === null || typeof next !== "object") continue;
            if (level > levels) return true;
            if ((deepest.get(next) ?? 0) >= level) continue;
            deepest.set(next, level);
            for (const part of parts(next)) waiting.push([part, level + 1]);
        }
        return false;
    }

    function fill(template, command, key) {
        return template.replace(/\{(command|key)\}/g, (_, name) => (name === "command" ? command : key));
    }

    // The bridge's refusal of arguments nested too deep, or null. A command's refusal names the
    // argument, as the command table's does.
    function depthRefusal(command, args) {
        if (!nestsDeeperThan(args, maxDepth + 1)) return null;
        if (!command.includes("|")) {
            const key = Object.keys(args).find((name) => nestsDeeperThan(args[name], maxDepth));
            if (key !== undefined) return fill(commandDepthError, command, key);
        }
        return fill(serviceDepthError, command);
    }

    // The sum of the lengths of the decimal numbers from 0 to count - 1: the index names of a
    // typed array's JSON text.
    function indexDigits(count) {
        let total = 0;
        for (let digits = 1, from = 0, to = 10; from < count; digits++, from = to, to *= 10)
            total += (Math.min(count, to) - from) * digits;
        return total;
    }

    const unwritten = (part) => part === undefined || typeof part === "function" || typeof part === "symbol";

    // A length that the JSON text of `value` cannot be shorter than, by what JSON.stringify writes
    // of each kind of value, in UTF-16 code units (a string is never shorter in UTF-8). It visits
    // each object once however often it is shared, where writing the text out would visit it
    // every time: a small graph of shared parts can stand for text of any length. A part written
    // by its own toJSON, or a boxed primitive, counts nothing. The depth check has refused cycles
    // and values nested deeper than the bridge takes, so the walk may recurse.
    function leastLength(value, known = new Map()) {
        if (typeof value === "string") return value.length + 2;
        if (typeof value === "number" || typeof value === "bigint") return 1;
        if (typeof value === "boolean" || value === null) return 4;
        if (typeof value !== "object") return 0;
        if (known.has(value)) return known.get(value);
        let length = 2;
        if (typeof value.toJSON === "function" || value instanceof String || value instanceof Number || value instanceof Boolean) {
            length = 0;
        } else if (Array.isArray(value)) {
            // "[", then each element and a comma or the closing "]".
            for (let i = 0; i < value.length; i++) length += leastLength(value[i], known) + 1;
            if (value.length > 0) length -= 1;
        } else if (ArrayBuffer.isView(value) && !(value instanceof DataView)) {
            // {"0":v,"1":v,...}: each element a quoted index, a colon, a digit at least and a comma.
            if (value.length > 0) length = 1 + indexDigits(value.length) + 5 * value.length;
        } else {
            // "{", then each member, "name":value, and a comma or the closing "}".
            let members = 0;
            for (const key of Object.keys(value)) {
                const part = value[key];
                if (unwritten(part) || typeof part?.toJSON === "function") continue;
                length += key.length + 3 + leastLength(part, known) + 1;
                members += 1;
            }
            if (members > 0) length -= 1;
        }
        known.set(value, length);
        return length;
    }

    const tooLarge = Symbol("too large");

    // JSON.stringify writes a lone surrogate (half a character, as when a text is cut inside an
    // emoji) as an escape, which is not Unicode and which the shell's reader refuses. Each goes
    // as U+FFFD instead, as TextEncoder writes it, in values and in member names alike.
    // JSON.stringify writes no other escape of that range, and "\\" is an escaped backslash, never
    // the start of an escape.
    function withoutLoneSurrogates(text) {
        if (!text.includes("\\ud")) return text;
        return text.replace(/\\(\\|ud[89a-f][0-9a-f]{2})/g, (escape, rest) => (rest === "\\" ? escape : "\ufffd"));
    }

    // The JSON text of `value` (undefined where JSON.stringify gives none), or tooLarge when it
    // would be longer than `limit` bytes in UTF-8. What is surely too long is never written out,
    // and a text is encoded to be measured only when it could be too long (a UTF-16 code unit is
    // at most three bytes of UTF-8).
    function jsonWithin(value, limit) {
        if (leastLength(value) > limit) return tooLarge;
        const written = JSON.stringify(value);
        if (written === undefined) return written;
        const text = withoutLoneSurrogates(written);
        return text.length * 3 > limit && encoder.encode(text).length > limit ? tooLarge : text;
    }

    // The bridge's refusal of arguments too large for a message. A command's refusal names the
    // argument that is too large by itself, where there is one.
    function sizeRefusal(command, args) {
        if (!command.includes("|")) {
            const key = Object.keys(args).find((name) => jsonWithin(args[name], maxMessageBytes) === tooLarge);
            if (key !== undefined) return fill(commandSizeError, command, key);
        }
        return fill(serviceSizeError, command);
    }

    // A text argument this long or longer goes beside the call's JSON text, as a string of its
    // own, which the shell takes as it is: inside the JSON text it would be escaped and read back,
    // which for a backup of megabytes is a good part of the call's time.
    const besideUnits = 1 << 16;

    // The arguments without the long texts that go beside them, those texts (each whole: half a
    // character goes as U+FFFD, as in the JSON text) and their names. Only the members of a plain
    // object go beside it, which JSON.stringify would write one by one.
    function longTexts(args) {
        const none = { rest: args, names: [], texts: [] };
        if (args === null || typeof args !== "object" || Array.isArray(args) || typeof args.toJSON === "function") return none;
        if (![Object.prototype, null].includes(Object.getPrototypeOf(args))) return none;
        const names = [];
        const texts = [];
        const rest = [];
        for (const key of Object.keys(args)) {
            const value = args[key];
            if (typeof value !== "string" || value.length < besideUnits) {
                rest.push([key, value]);
                continue;
            }
            names.push(key);
            texts.push(value.isWellFormed() ? value : value.toWellFormed());
        }
        return names.length === 0 ? none : { rest: Object.fromEntries(rest), names, texts };
    }

    // What goes to the shell for the call, {message}, or the call's {refusal}: the call's JSON
    // text, the token first, and where long texts go beside it, an array of it and them. The texts
    // are measured by what they take at most, and encoded to be measured only where that is too
    // much.
    function message(command, args) {
        const refusal = depthRefusal(command, args);
        if (refusal !== null) return { refusal };
        const { rest, names, texts } = longTexts(args);
        const call = names.length === 0 ? { token, command, args } : { token, command, args: rest, texts: names };
        const most = texts.reduce((sum, text) => sum + 3 * text.length, 0);
        let text = jsonWithin(call, maxMessageBytes - most);
        if (text === tooLarge && most > 0)
            text = jsonWithin(call, maxMessageBytes - texts.reduce((sum, beside) => sum + encoder.encode(beside).length, 0));
        if (text === tooLarge) return { refusal: sizeRefusal(command, args) };
        return { message: names.length === 0 ? text : [text, ...texts] };
    }

    function dropped() {
        throw new Error(droppedError);
    }

    // The call's value, from the shell's reply; its error, or WebKit's own, is thrown.
    function answer(error) {
        const text = error instanceof Error ? error.message : undefined;
        if (typeof text === "string") {
            if (text.startsWith(valueMark)) return JSON.parse(text.slice(valueMark.length));
            if (text.startsWith(errorMark)) throw new Error(JSON.parse(text.slice(errorMark.length)));
        }
        throw error;
    }

    function invoke(command, args) {
        try {
            const call = message(String(command), args === undefined ? {} : args);
            if (call.refusal !== undefined) return Promise.reject(new Error(call.refusal));
            return post(call.message).then(
                () => (shown() ? dropped() : never()),
                (error) => (shown() ? answer(error) : never()),
            );
        } catch (error) {
            return Promise.reject(error);
        }
    }

    async function listen(event, handler) {
        // The handler is in place before the shell hears of it: answering the first listen call
        // is when the shell hands over the events it queued while the page was loading.
        let entries = listeners.get(event);
        if (!entries) listeners.set(event, (entries = new Set()));
        const entry = { handler, id: null };
        entries.add(entry);
        try {
            entry.id = await invoke("event|listen", { event });
        } catch (error) {
            entries.delete(entry);
            throw error;
        }
        return () => {
            if (!entries.delete(entry)) return;
            invoke("event|unlisten", { event, id: entry.id }).catch(() => {});
        };
    }

    function emit(event, payload) {
        const entries = listeners.get(event);
        if (!entries) return;
        for (const entry of [...entries]) {
            try {
                entry.handler(payload);
            } catch (error) {
                setTimeout(() => {
                    throw error;
                });
            }
        }
    }

    function convertFileSrc(path) {
        return "brivel-asset://localhost/" + encodeURIComponent(path);
    }

    Object.defineProperty(window, "__BRIVEL_SHELL__", {
        value: Object.freeze({ invoke, listen, convertFileSrc, __emit: emit }),
        writable: false,
        configurable: false,
        enumerable: false,
    });
})();
