// The shell's updater service on the real application, against the stand-in's update endpoint
// on the build's service base. The build's updater key has no secret half here, so every
// package this suite offers fails its signature check, which is what must stop an install.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, test } from "node:test";

import { apiBase, appBinary, invoke, serviceIsLocal, startHarness, startStandinAtApiBase, stopProcess } from "./harness.mjs";
import { expectHomePage } from "./ui.mjs";

const standinBuilt = fs.existsSync(path.join(path.dirname(appBinary), "brivel-standin"));

let harness;
let standin;
let packageServer;

after(async () => {
    if (harness) await harness.stop();
    if (standin) await stopProcess(standin);
    packageServer?.close();
});

// Serves the package bytes on a loopback port of its own.
async function servePackage(bytes) {
    packageServer = http.createServer((_request, response) => {
        response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": bytes.length }).end(bytes);
    });
    await new Promise((resolve) => packageServer.listen(0, "127.0.0.1", resolve));
    return `http://127.0.0.1:${packageServer.address().port}/brivel`;
}

test("check, download and install go through the signature check", { skip: !serviceIsLocal || !standinBuilt }, async () => {
    harness = await startHarness();
    standin = await startStandinAtApiBase(path.join(harness.root, "service.log"));
    const service = apiBase.origin;
    const appBefore = fs.readFileSync(appBinary);
    const browser = await harness.openApp();
    await expectHomePage(browser);

    // The stand-in offers nothing until told otherwise.
    assert.deepEqual(await invoke(browser, "updater|check"), { ok: true, value: null });
    const log = await (await fetch(`${service}/_standin/log`)).json();
    const arch = { x64: "x86_64", arm64: "aarch64" }[process.arch];
    assert.ok(log.some((request) => request.path === `/updates/linux/${arch}/0.1.2`), JSON.stringify(log.map((r) => r.path)));

    // A package signed with a key of its own, not the build's.
    const dir = fs.mkdtempSync(path.join(harness.root, "key-"));
    const packageFile = path.join(dir, "brivel");
    const bytes = Buffer.alloc(50000, 7);
    fs.writeFileSync(packageFile, bytes);
    execFileSync("minisign", ["-G", "-W", "-p", path.join(dir, "k.pub"), "-s", path.join(dir, "k.key")]);
    execFileSync("minisign", ["-S", "-s", path.join(dir, "k.key"), "-m", packageFile]);
    const manifest = {
        version: "0.2.0",
        pub_date: "2026-12-01T00:00:00Z",
        notes: "Faster scoring",
        url: await servePackage(bytes),
        signature: fs.readFileSync(`${packageFile}.minisig`).toString("base64"),
    };
    await fetch(`${service}/_standin/update`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(manifest),
    });
    const offered = await invoke(browser, "updater|check");
    assert.deepEqual(offered, {
        ok: true,
        value: { version: "0.2.0", date: "2026-12-01T00:00:00Z", body: "Faster scoring", handle: offered.value.handle },
    });
    assert.ok(Number.isInteger(offered.value.handle));

    // The download reports its progress to the page under the channel it named, then the
    // signature check refuses it.
    const outcome = await browser.execute(async (handle) => {
        const events = (window.__downloadEvents = []);
        await window.__BRIVEL_SHELL__.listen("updater://download-progress", (event) => events.push(event));
        let message = null;
        try {
            await window.__BRIVEL_SHELL__.invoke("updater|download", { handle, channel: "first" });
        } catch (error) {
            message = error.message;
        }
        return { message, events };
    }, offered.value.handle);
    // Events are delivered by the main loop, possibly after the answer: the last one ends them.
    const delivered = await harness.waitFor(async () => {
        const events = await browser.execute(() => window.__downloadEvents);
        return events.at(-1)?.event === "Finished" ? events : null;
    }, "the download's last progress event");
    outcome.events = delivered;
    assert.equal(outcome.message, "signature_error: the package was signed with another key");
    assert.deepEqual(outcome.events[0], { event: "Started", contentLength: 50000, channel: "first" });
    assert.deepEqual(outcome.events.at(-1), { event: "Finished", channel: "first" });
    assert.ok(outcome.events.every((e) => e.channel === "first"));
    const received = outcome.events.filter((e) => e.event === "Progress").reduce((sum, e) => sum + e.chunkLength, 0);
    assert.equal(received, 50000);

    assert.deepEqual(await invoke(browser, "updater|install", { handle: offered.value.handle }), {
        ok: false,
        message: "updater_error: no verified update to install",
        isError: true,
    });
    assert.ok(fs.readFileSync(appBinary).equals(appBefore), "the application's executable is unchanged");
});
