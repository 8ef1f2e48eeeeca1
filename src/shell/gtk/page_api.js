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

    // The bridge refuses an argument nested deeper than this. WebKit's own copy of the message
    // ends the page's process on an argument some thousands of levels deep, long before the
    // bridge could see it, so such an argument is refused here, with the bridge's own text.
    const maxDepth = __BRIVEL_MAX_JSON_DEPTH__;
    const commandDepthError = __BRIVEL_COMMAND_DEPTH_ERROR__;
    const serviceDepthError = __BRIVEL_SERVICE_DEPTH_ERROR__;

    // What WebKit copies of a value: its elements, members or entries.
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

    function invoke(command, args) {
        const name = String(command);
        const sent = args === undefined ? {} : args;
        let refusal;
        try {
            refusal = depthRefusal(name, sent);
        } catch (error) {
            return Promise.reject(error);
        }
        if (refusal !== null) return Promise.reject(new Error(refusal));
        return post({ command: name, args: sent, token });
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
