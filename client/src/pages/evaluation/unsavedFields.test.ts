import { describe, expect, it } from "vitest";
import { makeT } from "../../i18n";
import type { Eval } from "../../store/records";
import { editedPref, formFromEval, type FormFields } from "./evalForm";
import { holdsStored, nextMarks, noMarks, type TextField } from "./unsavedFields";

const t = makeT("zh-CN");
const stored = {
  id: "E00001",
  name: "后端",
  note: "备注",
  jd: "Go",
  prefs: [{ text: "五年 Go", weight: 6 }, { text: "旧权重", weight: "8" }],
  redlines: ["外包"],
} as unknown as Eval;
const loaded: FormFields = formFromEval(stored);

/** The loaded form with one change. */
const edited = (change: Partial<FormFields>): FormFields => ({ ...loaded, ...change });
const prefEdited = (index: number, change: { text?: string; weight?: number | string }) =>
  edited({ prefs: loaded.prefs.map((row, i) => (i === index ? editedPref(row, change) : row)) });

describe("whether a field holds what is stored", () => {
  it("holds it for every field of the form as loaded", () => {
    const fields: TextField[] = ["name", "note", "jd", "pref.0", "weight.0", "pref.1", "weight.1", "redline.0"];
    expect(fields.filter((field) => !holdsStored(field, loaded, stored, t))).toEqual([]);
  });

  it.each([
    ["a name typed on", "name", edited({ name: "后端abc" }), false],
    ["a name with blanks around it, stored trimmed while typing", "name", edited({ name: " 后端 " }), true],
    ["a cleared name", "name", edited({ name: "" }), false],
    ["a note typed on", "note", edited({ note: "备注x" }), false],
    ["a job description typed back", "jd", edited({ jd: "Go" }), true],
    ["a preference's text typed on", "pref.0", prefEdited(0, { text: "五年 Go 以上" }), false],
    ["a weight typed on", "weight.0", prefEdited(0, { weight: "7" }), false],
    ["a weight typed as the stored one", "weight.0", prefEdited(0, { weight: "6" }), true],
    ["a weight typed that reads as the stored one", "weight.1", prefEdited(1, { weight: "8.5" }), true],
    ["a new preference the store does not have", "pref.2", edited({ prefs: [...loaded.prefs, { text: "", weight: 5 }] }), false],
    ["a red line typed on", "redline.0", edited({ redlines: ["外包公司"] }), false],
    ["a new red line the store does not have", "redline.1", edited({ redlines: ["外包", ""] }), false],
  ] as const)("%s: %s", (_, field, form, holds) => {
    expect(holdsStored(field, form, stored, t)).toBe(holds);
  });

  it("counts the untitled text stored while typing as what a cleared name holds", () => {
    expect(holdsStored("name", edited({ name: "  " }), { ...stored, name: "未命名评测" }, t)).toBe(true);
  });

  it("holds nothing of an evaluation that is gone", () => {
    expect(holdsStored("note", loaded, null, t)).toBe(false);
  });
});

describe("the marks of refused fields", () => {
  it("marks a refused field once, until it is typed back, and then again at its next refusal", () => {
    const typedOn = edited({ name: "后端a" });
    const first = nextMarks(noMarks, typedOn, stored, t, "name");
    expect([...first.marks, first.newlyRefused]).toEqual(["name", true]);
    // Every further key is refused too, and not told again.
    const second = nextMarks(first.marks, edited({ name: "后端ab" }), stored, t, "name");
    expect(second).toEqual({ marks: first.marks, newlyRefused: false });
    expect(second.marks).toBe(first.marks);

    const typedBack = nextMarks(second.marks, loaded, stored, t);
    expect([...typedBack.marks]).toEqual([]);
    const again = nextMarks(typedBack.marks, typedOn, stored, t, "name");
    expect([...again.marks, again.newlyRefused]).toEqual(["name", true]);
  });

  it("keeps each refused field's mark beside the others, and drops them all once the form is stored", () => {
    const form = edited({ name: "后端a", note: "备注x" });
    const name = nextMarks(noMarks, form, stored, t, "name");
    const note = nextMarks(name.marks, form, stored, t, "note");
    expect([...note.marks, note.newlyRefused]).toEqual(["name", "note", true]);
    const saved = { ...stored, name: "后端a", note: "备注x" };
    expect([...nextMarks(note.marks, form, saved, t).marks]).toEqual([]);
  });

  it("marks nothing when what the field holds was stored after all", () => {
    // The form's write held and only the next one, the rubric's stale mark, was refused.
    const refused = nextMarks(noMarks, loaded, stored, t, "jd");
    expect(refused).toEqual({ marks: noMarks, newlyRefused: false });
  });
});
