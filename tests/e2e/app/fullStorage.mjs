// The web view's storage at its limit (WebKit: 5 MiB an origin, a text that holds a character
// above U+00FF counted two bytes a character), for the suites of a full storage: a filler of
// Latin letters under a key that is not the application's takes the room that is left.
import assert from "node:assert/strict";

import { apiBase, serviceLog } from "./harness.mjs";

/** The key of the filler; the application never reads or writes it. */
export const fillerKey = "e2e-filler";

/**
 * Stores a filler of Latin letters (one byte a letter) that leaves `room` bytes of the origin's
 * quota free: the longest filler the web view takes is found first, by its own refusals.
 */
export function fillStorage(browser, room) {
    return browser.execute(
        (key, spare) => {
            localStorage.removeItem(key);
            const fits = (length) => {
                try {
                    localStorage.setItem(key, "x".repeat(length));
                    return true;
                } catch {
                    return false;
                }
            };
            let low = 0;
            let high = 6 * 1024 * 1024;
            while (low < high) {
                const middle = Math.ceil((low + high) / 2);
                if (fits(middle)) low = middle;
                else high = middle - 1;
            }
            localStorage.setItem(key, "x".repeat(Math.max(0, low - spare)));
            return low;
        },
        fillerKey,
        room,
    );
}

/** Whether the storage takes one more byte: the filler one letter longer, put back at once. */
export function takesOneMoreByte(browser) {
    return browser.execute((key) => {
        const filler = localStorage.getItem(key) ?? "";
        try {
            localStorage.setItem(key, `${filler}x`);
        } catch {
            return false;
        }
        localStorage.setItem(key, filler);
        return true;
    }, fillerKey);
}

/** No screen has given way to the crash page, and no crash report has gone to the service. */
export async function expectNothingBroke(browser) {
    assert.equal(await browser.execute(() => document.body.textContent.includes("应用遇到了问题")), false);
    const reports = (await serviceLog(apiBase.origin)).filter((entry) => entry.path === "/api/crash-reports");
    assert.deepEqual(reports, []);
}
