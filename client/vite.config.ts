/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// Build settings arrive as environment variables (CMake passes its cache values); the defaults
// are those of a development build talking to the local stand-in service.
function setting(name: string, fallback: string): string {
  const value = process.env[name];
  return value === undefined || value === "" ? fallback : value;
}

const apiBase = setting("BRIVEL_API_BASE", "http://127.0.0.1:8787").replace(/\/+$/, "");

const webfontBase = setting("BRIVEL_WEBFONT_BASE", "https://fonts.brivel.example").replace(/\/+$/, "");

// The page asks the web-font service for its two families, with text shown meanwhile ("swap").
const webfontCss =
  `${webfontBase}/css2?family=Geist:wght@400;500;600;700&family=Inter:wght@400;500;600&display=swap`;

function webfontLink(): Plugin {
  return {
    name: "brivel-webfont-link",
    transformIndexHtml: (html) => html.replace("%BRIVEL_WEBFONT_CSS%", webfontCss.replaceAll("&", "&amp;")),
  };
}

// The page preloads the module loader's shared functions, then the store, then the command bridge.
const preloadOrder = ["chunk", "store", "core"];

function orderedPreloads(): Plugin {
  const stemOf = (link: string) => preloadOrder.indexOf(/assets\/([a-z-]+)-[\w-]+\.js/.exec(link)?.[1] ?? "");
  return {
    name: "brivel-preload-order",
    transformIndexHtml: {
      order: "post",
      handler: (html) => {
        const links = html.match(/^ *<link rel="modulepreload"[^>]*>\n/gm) ?? [];
        const block = links.join("");
        if (links.length < 2 || !html.includes(block)) return html;
        return html.replace(block, [...links].sort((a, b) => stemOf(a) - stemOf(b)).join(""));
      },
    },
  };
}

// The shell's client modules that are loaded on first use share one file stem.
const distJsModules = new Set(["fs", "dialog", "updater", "process"]);

function chunkStem(id: string): string | null {
  if (id.includes("vite/preload-helper") || id.includes("rolldown:runtime")) return "chunk";
  if (/\/src\/platform\/shell\/core\.ts$/.test(id)) return "core";
  if (/\/src\/(store|telemetry|errors)\//.test(id)) return "store";
  if (/\/src\/platform\/(index|preview|types|bridge)\.ts$/.test(id)) return "store";
  if (/\/src\/batch\/snapshot\.ts$/.test(id)) return "store";
  if (id.includes("/node_modules/write-excel-file/")) return "xlsx";
  return null;
}

export default defineConfig({
  plugins: [react(), webfontLink(), orderedPreloads()],
  define: {
    __BRIVEL_API_BASE__: JSON.stringify(apiBase),
    __BRIVEL_WEBFONT_BASE__: JSON.stringify(webfontBase),
    __BRIVEL_WEB_DOMAIN__: JSON.stringify(setting("BRIVEL_WEB_DOMAIN", "brivel.example")),
    __BRIVEL_FEEDBACK_EMAIL__: JSON.stringify(setting("BRIVEL_FEEDBACK_EMAIL", "feedback@brivel.example")),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    rolldownOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: (chunk) =>
          distJsModules.has(chunk.name) ? "assets/dist-js-[hash].js" : "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        codeSplitting: {
          groups: [{ name: (id: string) => chunkStem(id), debugName: "named stems" }],
        },
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    restoreMocks: true,
    unstubGlobals: true,
    // A stray it.only or describe.only would narrow the run without failing it.
    allowOnly: false,
    // Bounds, not expectations: a busy machine may take many times longer than an idle one.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    teardownTimeout: 120_000,
    // Each worker loads the client's modules on its own; more of them than this only crowd a
    // machine that runs the rest of the tests beside them (ctest gives client_test as many
    // processors, client/CMakeLists.txt).
    maxWorkers: 3,
  },
});
