import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ShellBridge } from "./types";

let calls: [string, Record<string, unknown> | undefined][];
let bridge: ShellBridge;

async function loadPlatform() {
  vi.resetModules();
  vi.stubGlobal("__BRIVEL_SHELL__", bridge);
  return import("./index");
}

beforeEach(() => {
  calls = [];
  bridge = {
    invoke: (command, args) => {
      calls.push([command, args]);
      if (command === "extract_pdf_text") return Promise.reject(new Error("pdf_parse_error:locked"));
      if (command === "dialog|open") return Promise.resolve(null);
      if (command === "app|version") return Promise.resolve("0.1.2");
      return Promise.resolve([{ name: "a.pdf", path: "/r/a.pdf", size_bytes: 1 }]);
    },
    listen: () => Promise.resolve(() => {}),
    convertFileSrc: (path) => {
      if (path === "") throw new Error("no path");
      return `brivel-asset://localhost/${encodeURIComponent(path)}`;
    },
  };
});

describe("inside the shell", () => {
  it("passes commands, results and failures through unchanged", async () => {
    const platform = await loadPlatform();
    expect(platform.isShell).toBe(true);
    expect(await platform.scanFolder("/r")).toEqual([{ name: "a.pdf", path: "/r/a.pdf", size_bytes: 1 }]);
    await expect(platform.invokeCommand("extract_pdf_text", { filePath: "/r/a.pdf" })).rejects.toThrow(
      /^pdf_parse_error:locked$/,
    );
    expect(calls).toEqual([
      ["scan_folder", { folderPath: "/r" }],
      ["extract_pdf_text", { filePath: "/r/a.pdf" }],
    ]);
  });

  it("asks the dialog service for one directory and loads services on first use", async () => {
    const platform = await loadPlatform();
    expect(await platform.pickFolder()).toBeNull();
    expect(await platform.getAppVersion()).toBe("0.1.2");
    expect(calls).toEqual([
      ["dialog|open", { directory: true, multiple: false, title: "选择文件夹" }],
      ["app|version", {}],
    ]);
  });

  it("falls back to the path itself when no file URL can be made", async () => {
    const platform = await loadPlatform();
    expect(platform.fileSrc("/r/a b.pdf")).toBe("brivel-asset://localhost/%2Fr%2Fa%20b.pdf");
    expect(platform.fileSrc("")).toBe("");
  });

  it("writes bytes as base64", async () => {
    const platform = await loadPlatform();
    await platform.writeFile("/home/u/x.xlsx", new Uint8Array([104, 105]));
    expect(calls).toEqual([["fs|write_file", { path: "/home/u/x.xlsx", data: "aGk=" }]]);
  });
});
