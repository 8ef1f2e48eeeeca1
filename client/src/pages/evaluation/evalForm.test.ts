import { beforeEach, describe, expect, it, vi } from "vitest";
import { makeT } from "../../i18n";
import type { PdfFile } from "../../platform";
import type { Eval } from "../../store/records";
import { StorageFullError } from "../../store/storageFull";
import { createEval, getEval, initStore, readJson, storageKeys, updateEval } from "../../store/store";
import { installFakeWindow, type FakeWindow } from "../../test/fakeWindow";
import {
  applyTypedName,
  editedPref,
  formFromEval,
  formatIsoDate,
  jdPreviewOf,
  pickResumeFolder,
  prefsAsShown,
  readinessKey,
  readWeight,
  resumeFileOf,
  saveEvalForm,
  settleWeight,
  type FormFields,
} from "./evalForm";
import { rescanFolder, storeRescannedFiles, type RescanDeps } from "./folderRescan";

const folder = "/home/ana/简历";
const pdf = (name: string, size = 800, path = `${folder}/${name}`): PdfFile => ({ name, path, size_bytes: size });
// A GBK name that is no GB18030 either, as the scan lists it, and its path as the scan's file URI.
const strayBytes = pdf("bad%FF.pdf", 1_600, "file:///home/ana/%E7%AE%80%E5%8E%86/bad%FF.pdf");
const t = makeT("zh-CN");
let fake: FakeWindow;
let ev: Eval;

beforeEach(() => {
  fake = installFakeWindow();
  initStore();
  ev = createEval();
  fake.events.length = 0;
});

function stored(): Eval {
  return (readJson(storageKeys.evals) as Eval[]).find((e) => e.id === ev.id)!;
}

const form: FormFields = { name: "  iOS 工程师 ", note: "备注", jd: "x".repeat(61), prefs: [{ text: "Swift", weight: 7 }], redlines: ["", "外包"] };

describe("saving the form", () => {
  it("stores the name as typed, the preview and the lists, then marks the rubric stale, in two writes", () => {
    saveEvalForm(ev.id, form);
    expect(stored()).toMatchObject({ ...form, jdPreview: `${"x".repeat(60)}...`, rubricDirty: true });
    expect(fake.events).toEqual(["brivel-store-update", "brivel-store-update"]);
  });

  it("takes the patch over the page's fields, and does nothing without an id", () => {
    saveEvalForm(ev.id, form, { prefs: [], jd: "短" });
    expect(stored()).toMatchObject({ name: form.name, prefs: [], jd: "短", jdPreview: "短" });
    fake.events.length = 0;
    saveEvalForm(undefined, form);
    expect(fake.events).toEqual([]);
  });

  it("cuts the preview at 60 code units", () => {
    expect(jdPreviewOf("a".repeat(60))).toBe("a".repeat(60));
    expect(jdPreviewOf("")).toBe("");
  });
});

describe("typing the name", () => {
  it.each([
    ["  Go 后端 ", "Go 后端", "G"],
    ["", "未命名评测", "新"],
    ["   ", "未命名评测", "新"],
  ])("%j stores %j with the chip label %j, without marking the rubric", (typed, name, chipLabel) => {
    applyTypedName(ev.id, typed, t);
    expect(stored()).toMatchObject({ name, chipLabel });
    expect(stored().rubricDirty).toBeUndefined();
  });

  it("at a full storage leaves the stored name and label, and takes a name typed back to the stored one", () => {
    applyTypedName(ev.id, "后端", t);
    fake.storage.leaveRoom(0);
    const before = fake.storage.snapshot();
    expect(() => applyTypedName(ev.id, "后端a", t)).toThrow(StorageFullError);
    expect(() => saveEvalForm(ev.id, { ...form, name: "后端a" })).toThrow(StorageFullError);
    expect(getEval(ev.id)).toMatchObject({ name: "后端", chipLabel: "后" });
    expect(fake.storage.snapshot()).toEqual(before);
    expect(fake.events).toEqual(["brivel-store-update"]);
    // The same text takes no more room than it had.
    applyTypedName(ev.id, "后端", t);
    expect(stored()).toMatchObject({ name: "后端", chipLabel: "后" });
  });

  it("leaving the field stores the untrimmed text and keeps the label of the last keystroke", () => {
    applyTypedName(ev.id, " 前端 ", t);
    saveEvalForm(ev.id, { ...form, name: " 前端 " });
    expect(stored()).toMatchObject({ name: " 前端 ", chipLabel: "前" });
  });
});

describe("weights", () => {
  it.each([
    ["0", 1],
    ["11", 10],
    ["", 5],
    ["abc", 5],
    ["7.9", 7],
    ["-3", 1],
    ["  12px", 10],
    ["+4", 4],
    ["6", 6],
  ])("%j reads as %d", (typed, weight) => {
    expect(readWeight(typed)).toBe(weight);
  });
});

describe("loading the form", () => {
  it("copies the lists, finds the palette colour and links only a folder with files", () => {
    const record = { ...ev, chipBg: "#EC4899", prefs: [{ text: "a", weight: 3 }], folderPath: "/r", files: [] } as Eval;
    const loaded = formFromEval(record);
    expect(loaded).toMatchObject({ colour: "#EC4899", folderLinked: false, folderPath: "", files: [] });
    expect(loaded.prefs).toEqual([{ text: "a", weight: 3, stored: record.prefs[0] }]);
    expect(loaded.prefs[0]!.stored).not.toBe(record.prefs[0]);
    expect(formFromEval({ ...record, chipBg: "#123456" }).colour).toBe("#3B82F6");
    const file = resumeFileOf({ name: "a.pdf", path: "/r/a.pdf", size_bytes: 16 });
    expect(formFromEval({ ...record, files: [file] })).toMatchObject({ folderLinked: true, folderPath: "/r", files: [file] });
  });
});

describe("writing back the preferences", () => {
  // Entries as earlier builds and hand edits left them: a weight stored as text with a field this
  // build does not know, no weight at all, a bare text, no text at all.
  const storedPrefs = [{ text: "旧权重", weight: "8", legacyId: 7 }, { text: "无权重" }, "字符串偏好", { weight: 3 }];
  const storedText = () => JSON.stringify(stored().prefs);

  function loadedForm(): FormFields {
    updateEval(ev.id, { prefs: storedPrefs as never });
    return formFromEval(getEval(ev.id)!);
  }

  it("shows every stored entry and writes back the ones the user did not edit as they were stored", () => {
    const loaded = loadedForm();
    expect(loaded.prefs.map((row) => [row.text, row.weight])).toEqual([["旧权重", "8"], ["无权重", ""], ["字符串偏好", ""], ["", 3]]);
    saveEvalForm(ev.id, loaded);
    expect(storedText()).toBe(JSON.stringify(storedPrefs));
    // A weight field that loses the focus without a keystroke settles nothing.
    saveEvalForm(ev.id, loaded, { prefs: loaded.prefs.map(settleWeight) });
    expect(storedText()).toBe(JSON.stringify(storedPrefs));
    // Reordered and with one removed, the entries still pass back whole.
    const [first, second, third] = loaded.prefs;
    saveEvalForm(ev.id, loaded, { prefs: [third!, first!, second!] });
    expect(stored().prefs).toEqual(["字符串偏好", storedPrefs[0], storedPrefs[1]]);
  });

  it("stores only an edited entry in the form's shape, its weight settled when the field is left", () => {
    const loaded = loadedForm();
    const rows = loaded.prefs.map((row, i) => (i === 0 ? editedPref(row, { text: "新权重" }) : i === 2 ? editedPref(row, { weight: "12" }) : row));
    saveEvalForm(ev.id, loaded, { prefs: rows });
    expect(stored().prefs).toEqual([{ text: "新权重", weight: 8 }, storedPrefs[1], { text: "字符串偏好", weight: 10 }, storedPrefs[3]]);
    expect(settleWeight(rows[2]!)).toEqual({ text: "字符串偏好", weight: 10 });
    saveEvalForm(ev.id, loaded, { prefs: [...rows, { text: "", weight: 5 }] });
    expect(stored().prefs.at(-1)).toEqual({ text: "", weight: 5 });
  });

  it("shows the rows to a launch in the form's shape, every weight read as its field would settle it", () => {
    expect(prefsAsShown(loadedForm().prefs)).toEqual([
      { text: "旧权重", weight: 8 },
      { text: "无权重", weight: 5 },
      { text: "字符串偏好", weight: 5 },
      { text: "", weight: 3 },
    ]);
  });
});

describe("the folder pick", () => {
  const pdf = (name: string, size: number) => ({ name, path: `/picked/${name}`, size_bytes: size });

  it("links the scanned files with their character estimates", async () => {
    const deps = { pickFolder: vi.fn(() => Promise.resolve("/picked")), scanFolder: vi.fn(() => Promise.resolve([pdf("a.pdf", 80_000), pdf("b.pdf", 4), pdf("c.pdf", 3)])) };
    const linked = await pickResumeFolder(ev.id, t, deps);
    expect(deps.pickFolder).toHaveBeenCalledWith("选择简历文件夹");
    expect(linked?.files.map((f) => f.charEstimate)).toEqual([10_000, 1, 0]);
    expect(getEval(ev.id)).toMatchObject({ folderPath: "/picked", resumeCount: 3, files: linked?.files });
  });

  it("changes nothing for a cancelled dialog, a folder without PDF files or a failure", async () => {
    const scan = vi.fn(() => Promise.resolve([]));
    expect(await pickResumeFolder(ev.id, t, { pickFolder: () => Promise.resolve(null), scanFolder: scan })).toBeNull();
    expect(scan).not.toHaveBeenCalled();
    expect(await pickResumeFolder(ev.id, t, { pickFolder: () => Promise.resolve("/empty"), scanFolder: scan })).toBeNull();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const failing = { pickFolder: () => Promise.resolve("/x"), scanFolder: () => Promise.reject(new Error("file_read_error: denied")) };
    expect(await pickResumeFolder(ev.id, t, failing)).toBeNull();
    expect(error).toHaveBeenCalledWith("Folder pick failed:", expect.any(Error));
    expect(fake.events).toEqual([]);
    expect(stored().folderPath).toBeUndefined();
  });

  it("leaves the previous link on the page and in the store when the storage refuses the folder", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const showLinked = vi.fn();
    const deps = { pickFolder: () => Promise.resolve("/picked"), scanFolder: () => Promise.resolve([pdf("a.pdf", 800)]), showLinked };
    fake.storage.leaveRoom(0);
    await expect(pickResumeFolder(ev.id, t, deps)).rejects.toThrow(StorageFullError);
    expect(showLinked).not.toHaveBeenCalled();
    expect(getEval(ev.id)?.folderPath).toBeUndefined();
    expect(stored().folderPath).toBeUndefined();
    expect(error).not.toHaveBeenCalled();
  });
});

describe("the launch dialog's read of the linked folder", () => {
  beforeEach(() => {
    updateEval(ev.id, { folderPath: folder, resumeCount: 2, files: [pdf("张伟.pdf"), pdf("旧的.pdf")].map(resumeFileOf) });
    fake.events.length = 0;
  });

  /** The two commands a read asks, as fakes: what the scan answers and whether the path is there. */
  function commands(answer: () => Promise<PdfFile[] | null | undefined>, exists: boolean) {
    const scanFolder = vi.fn(answer);
    const pathExists = vi.fn(() => Promise.resolve(exists));
    const deps: RescanDeps = { scanFolder, pathExists };
    return { deps, scanFolder, pathExists };
  }

  describe("reading the linked folder afresh", () => {
    it("lists what the scan finds now, in its order, as resume files", async () => {
      const found = await rescanFolder(folder, commands(() => Promise.resolve([pdf("张伟.pdf", 80_000), pdf("新人_999.pdf", 4)]), true).deps);
      expect(found).toEqual({
        kind: "files",
        files: [
          { name: "张伟.pdf", path: `${folder}/张伟.pdf`, size: 80_000, charEstimate: 10_000 },
          { name: "新人_999.pdf", path: `${folder}/新人_999.pdf`, size: 4, charEstimate: 1 },
        ],
      });
    });

    it.each([
      ["an empty answer for a folder that is there", () => Promise.resolve([]), true, { kind: "empty" }],
      ["an empty answer for a folder that is gone", () => Promise.resolve([]), false, { kind: "missing" }],
      ["no answer for a folder that is gone", () => Promise.resolve(null), false, { kind: "missing" }],
      ["a failed scan", () => Promise.reject(new Error("Permission denied (os error 13)")), true, { kind: "unreadable", error: "Permission denied (os error 13)" }],
    ] as const)("tells %s", async (_, scan, exists, expected) => {
      const error = vi.spyOn(console, "error").mockImplementation(() => {});
      const given = commands(scan, exists);
      expect(await rescanFolder(folder, given.deps)).toEqual(expected);
      expect(given.scanFolder).toHaveBeenCalledWith(folder);
      expect(error).toHaveBeenCalledTimes(expected.kind === "unreadable" ? 1 : 0);
      // The folder's path is only asked about when the scan listed nothing.
      expect(given.pathExists).toHaveBeenCalledTimes(expected.kind === "unreadable" ? 0 : 1);
    });

    it("does not ask about the folder's path when the scan found files", async () => {
      const given = commands(() => Promise.resolve([pdf("a.pdf")]), false);
      expect((await rescanFolder(folder, given.deps)).kind).toBe("files");
      expect(given.pathExists).not.toHaveBeenCalled();
    });

    it("takes a name and a path that are not UTF-8 exactly as the folder pick does", async () => {
      const answer = [strayBytes, pdf("张伟.pdf")];
      const found = await rescanFolder(strayBytes.path.replace(/\/bad%FF\.pdf$/, ""), commands(() => Promise.resolve(answer), true).deps);
      await pickResumeFolder(ev.id, t, { pickFolder: () => Promise.resolve("/picked"), scanFolder: () => Promise.resolve(answer) });
      expect(found).toEqual({ kind: "files", files: stored().files });
      expect(stored().files?.[0]).toEqual({ name: "bad%FF.pdf", path: strayBytes.path, size: 1_600, charEstimate: 200 });
    });
  });

  describe("storing the fresh list", () => {
    const fresh = [pdf("张伟.pdf"), pdf("新人_999.pdf"), pdf("李娜.pdf")].map(resumeFileOf);

    it("makes it the evaluation's list and count, in one write", () => {
      expect(storeRescannedFiles(ev.id, folder, fresh)).toBe(true);
      expect(stored()).toMatchObject({ folderPath: folder, resumeCount: 3, files: fresh });
      expect(getEval(ev.id)?.files).toEqual(fresh);
      expect(fake.events).toEqual(["brivel-store-update"]);
    });

    it("writes nothing when the folder holds what is stored", () => {
      const same = stored().files!.map((file) => ({ ...file }));
      const before = fake.storage.snapshot();
      expect(storeRescannedFiles(ev.id, folder, same)).toBe(false);
      expect(fake.storage.snapshot()).toEqual(before);
      expect(fake.events).toEqual([]);
    });

    it("rewrites a stored count that does not match its list", () => {
      updateEval(ev.id, { resumeCount: 7 });
      expect(storeRescannedFiles(ev.id, folder, stored().files!)).toBe(true);
      expect(stored().resumeCount).toBe(2);
    });

    it("leaves an evaluation linked to another folder meanwhile, or gone, as it is", () => {
      updateEval(ev.id, { folderPath: "/elsewhere" });
      const before = fake.storage.snapshot();
      expect(storeRescannedFiles(ev.id, folder, fresh)).toBe(false);
      expect(storeRescannedFiles("E99999", folder, fresh)).toBe(false);
      expect(fake.storage.snapshot()).toEqual(before);
    });

    it("keeps the stored list when the storage refuses the fresh one", () => {
      const before = fake.storage.snapshot();
      fake.storage.leaveRoom(0);
      expect(() => storeRescannedFiles(ev.id, folder, fresh)).toThrow(StorageFullError);
      expect(fake.storage.snapshot()).toEqual(before);
      expect(getEval(ev.id)).toMatchObject({ resumeCount: 2, files: stored().files });
    });
  });
});

describe("readiness and dates", () => {
  it("names what is missing", () => {
    expect(readinessKey("JD", true)).toBe("eval.config.ready");
    expect(readinessKey("  ", false)).toBe("eval.config.need_both");
    expect(readinessKey("", true)).toBe("eval.config.need_jd");
    expect(readinessKey("JD", false)).toBe("eval.config.need_folder");
  });

  it("shows a stored instant as its local date, and -- for none", () => {
    const local = new Date(2026, 11, 3, 23, 30);
    expect(formatIsoDate(local.toISOString())).toBe("2026-12-03");
    expect(formatIsoDate("")).toBe("--");
    expect(formatIsoDate(undefined)).toBe("--");
    expect(formatIsoDate("not a date")).toBe("--");
  });
});
