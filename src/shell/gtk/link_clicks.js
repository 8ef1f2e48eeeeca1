// Links that would open a new window go to the system's handler through the opener, which
// applies the URL scope. Registered on the window in the bubbling phase, so the page's own
// handlers have had their turn.
(() => {
    "use strict";
    const opened = new Set(["http:", "https:", "mailto:", "tel:"]);
    window.addEventListener("click", (event) => {
        if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
        const link = event.target instanceof Element ? event.target.closest("a[href], area[href]") : null;
        if (!link) return;
        const target = typeof link.target === "string" ? link.target : link.target.baseVal;
        if (target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
        const href = typeof link.href === "string" ? link.href : link.href.baseVal;
        let url;
        try {
            url = new URL(href, document.baseURI);
        } catch {
            return;
        }
        if (!opened.has(url.protocol)) return;
        event.preventDefault();
        window.__BRIVEL_SHELL__.invoke("opener|open_url", { url: url.href }).catch((error) => {
            console.error("[shell] link not opened:", error.message);
        });
    });
})();
