// The page's door to the shell, injected at document start into the top frame.
(() => {
    "use strict";
    if (window.__BRIVEL_SHELL__) return;
    const channel = window.webkit.messageHandlers.brivel;
    const post = channel.postMessage.bind(channel);
    // The message handler is visible in every frame; the shell answers only calls that carry
    // this token, which only this script of the top frame knows. It stays in this closure.
    const token = "__BRIVEL_BRIDGE_TOKEN__";
    const listeners = new Map();

    function invoke(command, args) {
        return post({ command: String(command), args: args === undefined ? {} : args, token });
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
