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

    // Calls waiting for their answers, by name. The names of one load of the page begin with a
    // random part of its own, so that an answer meant for an earlier load never settles a call of
    // this one (the shell does not send those either).
    const calls = new Map();
    const loadName = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16).padStart(8, "0")).join("");
    let callCount = 0;

    // The bridge refuses an argument nested deeper than this. The page refuses it itself, with
    // the bridge's own text, before it writes the argument out: writing one some thousands of
    // levels deep would run out of stack.
    const maxDepth = __BRIVEL_MAX_JSON_DEPTH__;
    const commandDepthError = __BRIVEL_COMMAND_DEPTH_ERROR__;
    const serviceDepthError = __BRIVEL_SERVICE_DEPTH_ERROR__;

    // The bridge reads a message only up to this many bytes of UTF-8. A call goes as one string,
    // the token and then the call's JSON text, so that the shell knows who sent it and how large
    // it is before it reads any of it; an argument too large is refused here, with the bridge's
    // own text.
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

    // What goes to the shell for the call `id`, {message} (the token and the call's JSON text),
    // or the call's {refusal}.
    function message(id, command, args) {
        const refusal = depthRefusal(command, args);
        if (refusal !== null) return { refusal };
        const text = jsonWithin({ id, command, args }, maxMessageBytes - token.length);
        return text === tooLarge ? { refusal: sizeRefusal(command, args) } : { message: token + text };
    }

    function invoke(command, args) {
        const id = `${loadName}-${++callCount}`;
        let call;
        try {
            call = message(id, String(command), args === undefined ? {} : args);
        } catch (error) {
            return Promise.reject(error);
        }
        if (call.refusal !== undefined) return Promise.reject(new Error(call.refusal));
        return new Promise((resolve, reject) => {
            calls.set(id, { resolve, reject });
            // The shell takes the message, or refuses it with its error text at once. The answer
            // of a call it takes comes later, as a script of its own (answer below).
            post(call.message).then(undefined, (error) => {
                if (calls.delete(id)) reject(error);
            });
        });
    }

    // The shell's answer to the call `id`: the JSON text of its value, or its error text. An
    // answer is taken once; one for a call this page never made is dropped.
    function answer(id, ok, text) {
        const call = calls.get(id);
        if (call === undefined) return;
        calls.delete(id);
        if (!ok) {
            call.reject(new Error(text));
            return;
        }
        try {
            call.resolve(JSON.parse(text));
        } catch (error) {
            call.reject(error);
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
        value: Object.freeze({ invoke, listen, convertFileSrc, __emit: emit, __answer: answer }),
        writable: false,
        configurable: false,
        enumerable: false,
    });
})();
