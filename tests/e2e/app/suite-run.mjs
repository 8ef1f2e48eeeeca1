// Runs a suite file as ctest runs one (node run-suite.mjs FILE), for the tests of the runner and
// of the harness; answers its exit status and all it printed.
import { spawn } from "node:child_process";
import { once } from "node:events";

const runSuite = new URL("./run-suite.mjs", import.meta.url).pathname;

export async function runSuiteFile(file) {
    // Started from a test of its own, node's runner would take the suite for a nested run and
    // run nothing; the runner is started as ctest starts it.
    const { NODE_TEST_CONTEXT, ...env } = process.env;
    const child = spawn(process.execPath, [runSuite, file], { env, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    const [status] = await once(child, "exit");
    return { status, output };
}
