// Runs bench.ts through the client's own Vite set-up (its build settings and module resolution),
// so the benchmark measures the client's code exactly as it is built. Usage: node bench/runner/run.mjs
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const clientDir = join(here, "..", "..", "client");
const { createServer } = await import(pathToFileURL(createRequire(join(clientDir, "package.json")).resolve("vite")).href);

const server = await createServer({
  root: clientDir,
  configFile: join(clientDir, "vite.config.ts"),
  logLevel: "error",
  appType: "custom",
  server: { middlewareMode: true, hmr: false, ws: false },
});
try {
  await server.ssrLoadModule(join(here, "bench.ts"));
} finally {
  await server.close();
}
