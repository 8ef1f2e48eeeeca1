// The real application, driven through WebKitWebDriver: what the shell gives the page. Past the
// first screen and a reload, every check goes through the page's bridge object.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { appBinary, artifactsDir, invoke, startHarness } from "./harness.mjs";
import { dismissWelcome, expectHomePage, openFromSidebar, reloadByKey, screenshot, waitForText } from "./ui.mjs";

let harness;
let browser;

before(async () => {
    assert.ok(fs.existsSync(appBinary), `${appBinary} is not built`);
    harness = await startHarness();
    browser = await harness.openApp();
});

after(async () => {
    if (harness) await harness.stop();
});

test("the window opens the client at its root, the home page, from the embedded files", async () => {
    await expectHomePage(browser);
    assert.equal(await browser.getTitle(), "澜溪选人");
    const page = await browser.execute(() => ({
        origin: location.origin,
        hasShell: typeof window.__BRIVEL_SHELL__?.invoke === "function",
        frozen: Object.isFrozen(window.__BRIVEL_SHELL__),
        width: window.innerWidth,
    }));
    assert.deepEqual(page, { origin: "brivel://localhost", hasShell: true, frozen: true, width: 1100 });
    // A path that is no file, such as a route of the client, is answered with the page.
    const served = await browser.executeAsync((done) => {
        fetch("/batch/B00042")
            .then(async (r) => done({ status: r.status, type: r.headers.get("content-type"), html: (await r.text()).includes('<div id="root">') }))
            .catch((e) => done({ error: String(e) }));
    });
    assert.deepEqual(served, { status: 200, type: "text/html; charset=utf-8", html: true });
});

test("a reload by the reload key shows the client again at its route", async () => {
    await dismissWelcome(browser);
    await openFromSidebar(browser, "收藏简历");
    await waitForText(browser, "main.main .topbar-title", "收藏简历");
    await reloadByKey(browser);
    await waitForText(browser, "main.main .topbar-title", "收藏简历");
    assert.equal(await browser.execute(() => location.pathname), "/favorites");
    await openFromSidebar(browser, "首页");
});

test("application commands and shell services answer through the bridge", async () => {
    assert.deepEqual(await invoke(browser, "check_file_exists", { filePath: "/no/such/resume.pdf" }), { ok: true, value: false });
    assert.deepEqual(await invoke(browser, "app|version"), { ok: true, value: "0.1.2" });
    assert.deepEqual(await invoke(browser, "app|name"), { ok: true, value: "brivel" });
    assert.equal(
        await browser.execute(() => window.__BRIVEL_SHELL__.convertFileSrc("/home/a b/简历.pdf")),
        "brivel-asset://localhost/%2Fhome%2Fa%20b%2F%E7%AE%80%E5%8E%86.pdf",
    );
});

test("the asset protocol serves a local file by its path", async () => {
    const file = path.join(harness.home, "简历 one.pdf");
    fs.writeFileSync(file, "%PDF-1.4 not really");
    const served = await browser.execute(async (filePath) => {
        const response = await fetch(window.__BRIVEL_SHELL__.convertFileSrc(filePath));
        return { status: response.status, type: response.headers.get("content-type"), body: await response.text() };
    }, file);
    assert.deepEqual(served, { status: 200, type: "application/pdf", body: "%PDF-1.4 not really" });
    const missing = await browser.execute(async (filePath) => {
        try {
            await fetch(window.__BRIVEL_SHELL__.convertFileSrc(filePath));
            return "served";
        } catch {
            return "refused";
        }
    }, path.join(harness.home, "absent.pdf"));
    assert.equal(missing, "refused");

    // A ".." after a link climbs from where the link leads, as the system resolves the path: the
    // note beside the link's target is served, not the one beside the link.
    const elsewhere = path.join(harness.root, "elsewhere");
    fs.mkdirSync(path.join(elsewhere, "dir"), { recursive: true });
    fs.writeFileSync(path.join(elsewhere, "note.txt"), "beside the link's target");
    fs.writeFileSync(path.join(harness.home, "note.txt"), "beside the link");
    fs.symlinkSync(path.join(elsewhere, "dir"), path.join(harness.home, "out"));
    const throughLink = `${harness.home}/out/../note.txt`;
    const note = await browser.execute(
        async (filePath) => (await fetch(window.__BRIVEL_SHELL__.convertFileSrc(filePath))).text(),
        throughLink,
    );
    assert.equal(note, "beside the link's target");
    // The file-system service resolves it the same way, and the result is outside its scope.
    assert.deepEqual(await invoke(browser, "fs|read_text_file", { path: throughLink }), {
        ok: false,
        message: `fs|read_text_file not allowed: path "${throughLink}" is outside the file-system scope`,
        isError: true,
    });
    for (const made of [path.join(harness.home, "out"), path.join(harness.home, "note.txt"), elsewhere])
        fs.rmSync(made, { recursive: true });
});

test("an unknown command is refused", async () => {
    assert.deepEqual(await invoke(browser, "Scan_folder", { folderPath: "/tmp" }), {
        ok: false,
        message: "Command Scan_folder not found",
        isError: true,
    });
    const missing = await invoke(browser, "scan_folder", {});
    assert.equal(missing.ok, false);
    assert.match(missing.message, /^invalid args `folderPath` for command `scan_folder`/);
});

test("shell service calls outside their scope are refused", async () => {
    const inside = path.join(harness.home, "export.json");
    assert.deepEqual(await invoke(browser, "fs|write_text_file", { path: inside, contents: "{}" }), { ok: true, value: null });
    assert.equal(fs.readFileSync(inside, "utf8"), "{}");
    assert.deepEqual(await invoke(browser, "fs|exists", { path: inside }), { ok: true, value: true });

    for (const outside of ["/tmp/brivel-e2e-outside.json", `${harness.home}/../escaped.json`]) {
        const refused = await invoke(browser, "fs|write_text_file", { path: outside, contents: "{}" });
        assert.deepEqual(refused, {
            ok: false,
            message: `fs|write_text_file not allowed: path "${outside}" is outside the file-system scope`,
            isError: true,
        });
    }
    assert.equal(fs.existsSync(path.join(harness.root, "escaped.json")), false);
    const tel = await invoke(browser, "opener|open_url", { url: "tel:+8613800000000" });
    assert.equal(tel.message, 'opener|open_url not allowed: URL "tel:+8613800000000" is outside the URL scope');
    const notGranted = await invoke(browser, "shell|execute", { program: "sh" });
    assert.equal(notGranted.message, 'shell|execute not allowed on window "main"');
});

test("under automation the file dialogs take the test's answers, in order", async () => {
    const folder = path.join(harness.home, "简历 2024");
    const backup = path.join(harness.home, "brivel-export.json");
    harness.answerDialogs(folder, folder, "", backup);
    assert.deepEqual(await invoke(browser, "dialog|open", { directory: true, multiple: false, title: "选择文件夹" }), { ok: true, value: folder });
    assert.deepEqual(await invoke(browser, "dialog|open", { multiple: true }), { ok: true, value: [folder] });
    assert.deepEqual(await invoke(browser, "dialog|open", { directory: true }), { ok: true, value: null });
    assert.deepEqual(await invoke(browser, "dialog|save", { defaultPath: "brivel-export.json" }), { ok: true, value: backup });
    // No answer left: the dialog answers as a cancelled one.
    assert.deepEqual(await invoke(browser, "dialog|save", { defaultPath: "brivel-export.json" }), { ok: true, value: null });
});

test("the menu item Check for Updates reaches the page every time", async () => {
    await browser.executeAsync((done) => {
        window.__menuPayloads = [];
        window.__BRIVEL_SHELL__.listen("menu://check-for-updates", (payload) => window.__menuPayloads.push(payload)).then(() => done());
    });
    for (let i = 0; i < 2; i++) await browser.execute(() => window.webkit.messageHandlers.brivelAutomation.postMessage({ menuItem: "check_for_updates" }));
    const payloads = await harness.waitFor(async () => {
        const seen = await browser.execute(() => window.__menuPayloads);
        return seen.length >= 2 ? seen : null;
    }, "two menu events");
    assert.deepEqual(payloads, [null, null]);
});

test("a click on a link that would open a new window goes to the opener and its scope", async () => {
    await browser.execute(() => {
        window.__openerErrors = [];
        console.error = (...parts) => window.__openerErrors.push(parts.join(" "));
        const link = document.createElement("a");
        link.id = "tel-link";
        link.href = "tel:+8613800000000";
        link.target = "_blank";
        link.textContent = "call";
        // Above the page's own layers, such as the welcome card of a first start.
        link.style.cssText = "position: fixed; top: 0; left: 0; z-index: 2147483647";
        document.body.prepend(link);
    });
    await (await browser.$("#tel-link")).click();
    const errors = await harness.waitFor(async () => {
        const seen = await browser.execute(() => window.__openerErrors);
        return seen.length > 0 ? seen : null;
    }, "the opener's refusal");
    assert.deepEqual(errors, ['[shell] link not opened: opener|open_url not allowed: URL "tel:+8613800000000" is outside the URL scope']);
    assert.equal(await browser.execute(() => location.origin), "brivel://localhost");
});

test("the window keeps the application's page", async () => {
    // A site that answers, so that a navigation let through would land.
    const away = `${harness.standin.base}/elsewhere`;
    await browser.executeAsync((url, done) => {
        window.__keptPage = true;
        location.href = url;
        // The navigation starts from a task queued before this one; by the time this task runs,
        // its question has gone to the shell, which answers the page's messages in order.
        setTimeout(() => window.__BRIVEL_SHELL__.invoke("app|version").then(() => done()), 0);
    }, away);
    assert.deepEqual(await browser.execute(() => [location.origin, window.__keptPage ?? false]), ["brivel://localhost", true]);
    const log = await (await fetch(`${harness.standin.base}/_standin/log`)).json();
    assert.equal(log.filter((entry) => entry.path === "/elsewhere").length, 0);
});

test("the Edit items act on the focused text of the page", async () => {
    await browser.execute(() => {
        const input = document.createElement("input");
        input.id = "edit-probe";
        input.value = "澜溪选人";
        document.body.prepend(input);
        input.focus();
        input.setSelectionRange(0, 0);
        window.webkit.messageHandlers.brivelAutomation.postMessage({ menuItem: "select-all" });
    });
    const selection = await harness.waitFor(async () => {
        const range = await browser.execute(() => {
            const input = document.getElementById("edit-probe");
            return [input.selectionStart, input.selectionEnd];
        });
        return range[1] === 4 ? range : null;
    }, "Select All");
    assert.deepEqual(selection, [0, 4]);
});

test("localStorage and crypto.subtle work in the page", async () => {
    const result = await browser.executeAsync((done) => {
        localStorage.setItem("brivel_probe", "值");
        crypto.subtle
            .digest("SHA-256", new TextEncoder().encode("abc"))
            .then((digest) =>
                done({
                    stored: localStorage.getItem("brivel_probe"),
                    hash: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join(""),
                    uuid: /^[0-9a-f-]{36}$/.test(crypto.randomUUID()),
                    secure: window.isSecureContext,
                }),
            )
            .catch((e) => done({ error: String(e) }));
    });
    assert.deepEqual(result, {
        stored: "值",
        hash: "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        uuid: true,
        secure: true,
    });
});

test("the stand-in service answers the page across origins", { skip: !fs.existsSync(path.join(path.dirname(appBinary), "brivel-standin")) }, async () => {
    const answer = await browser.executeAsync((base, done) => {
        fetch(`${base}/api/events`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ events: [] }) })
            .then(async (r) => done({ status: r.status, body: await r.json() }))
            .catch((e) => done({ error: String(e) }));
    }, harness.standin.base);
    assert.deepEqual(answer, { status: 200, body: { ok: true } });
});

test("a screenshot of the window is kept", async () => {
    fs.mkdirSync(artifactsDir, { recursive: true });
    // The page as WebKit renders it, then the whole screen with the window and its menu bar.
    await screenshot(browser, "app-page");
    const file = path.join(artifactsDir, "app-window.png");
    execFileSync("import", ["-window", "root", file]);
    assert.ok(fs.statSync(file).size > 0);
});

test("storage written just before Quit is there after the next start", async () => {
    // A burst of writes, large ones and many small ones, with Quit right behind it in the same
    // task: ending the process at once lost the last of them. The driver may lose this
    // script's answer when the window closes, so only the next start tells what was kept.
    await browser
        .execute(() => {
            const chunk = "澜".repeat(150000);
            for (let i = 0; i < 8; i++) localStorage.setItem(`brivel_burst_${i}`, `${i}:${chunk}`);
            for (let i = 0; i < 300; i++) localStorage.setItem(`brivel_many_${i}`, "x".repeat(4000) + i);
            localStorage.setItem("brivel_last_write", "written before quit");
            window.webkit.messageHandlers.brivelAutomation.postMessage({ menuItem: "quit" });
        })
        .catch(() => {});
    await harness.waitFor(() => harness.appPid() === null, "the application to quit");
    await harness.closeApp();

    browser = await harness.openApp();
    await expectHomePage(browser);
    const kept = await browser.execute(() => ({
        last: localStorage.getItem("brivel_last_write"),
        burst: Array.from({ length: 8 }, (_, i) => (localStorage.getItem(`brivel_burst_${i}`) ?? "").length),
        many: Array.from({ length: 300 }, (_, i) => localStorage.getItem(`brivel_many_${i}`)).filter((v) => v !== null).length,
        probe: localStorage.getItem("brivel_probe"),
    }));
    assert.deepEqual(kept, { last: "written before quit", burst: Array(8).fill(150002), many: 300, probe: "值" });
});

test("restart ends the application and starts it again", async () => {
    const before = harness.appPid();
    assert.ok(before);
    await browser.execute(() => {
        window.__BRIVEL_SHELL__.invoke("process|restart");
    }).catch(() => {});
    const after = await harness.waitFor(() => {
        const pid = harness.appPid();
        return pid && pid !== before ? pid : null;
    }, "the restarted application");
    // The new process is not the driver's: end it here, as Quit would.
    process.kill(after, "SIGTERM");
    await harness.waitFor(() => harness.appPid() === null, "the restarted application to end");
    await harness.closeApp();
});
