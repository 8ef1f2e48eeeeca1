// Keys pressed as the system presses them, in the real window: X11 key events that xdotool makes
// on the run's X server reach the application's window as a keyboard's would, and the web view
// names them as it names a keyboard's (its Shift+Tab comes with the key value "Unidentified",
// which a browser never sends).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";

import { eventually } from "./ui.mjs";

/** Runs xdotool on the run's X server (the suite's DISPLAY) and answers what it printed. */
export function xdotool(...args) {
    return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

/**
 * Gives the application's window the X input focus, as a click on it would, and waits until the
 * page has it: keys go to the window that holds the focus, and nothing else on this server takes
 * it.
 */
export async function focusAppWindow(browser, harness) {
    const pid = harness.appPid();
    assert.ok(pid, "the application's process is not found");
    const [window] = xdotool("search", "--sync", "--onlyvisible", "--pid", String(pid)).split("\n");
    xdotool("windowfocus", "--sync", window);
    await eventually(browser, () => xdotool("getwindowfocus"), (focused) => focused === window, "the application's window to have the X focus");
    await eventually(browser, () => browser.execute(() => document.hasFocus()), (has) => has, "the page to have the focus");
}

/** Waits until the page's focus is on an element that matches the selector. */
export function focusIsOn(browser, selector) {
    return eventually(
        browser,
        () => browser.execute((query) => ({ on: document.activeElement?.matches(query) ?? false, at: document.activeElement?.className ?? null }), selector),
        (focus) => focus.on,
        `the focus to reach ${selector}`,
    );
}
