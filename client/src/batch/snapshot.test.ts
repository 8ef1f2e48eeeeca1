import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { JsonValue } from "../store/records";
import { canonicalJson, freezeRubricSnapshot, sha256Hex } from "./snapshot";

function fromBits(hex: string): number {
  const view = new DataView(new ArrayBuffer(8));
  view.setBigUint64(0, BigInt(`0x${hex}`));
  return view.getFloat64(0);
}

describe("canonicalJson", () => {
  // The number table of RFC 8785, appendix B, as IEEE 754 bit patterns.
  it.each([
    ["0000000000000000", "0"],
    ["8000000000000000", "0"],
    ["0000000000000001", "5e-324"],
    ["8000000000000001", "-5e-324"],
    ["7fefffffffffffff", "1.7976931348623157e+308"],
    ["ffefffffffffffff", "-1.7976931348623157e+308"],
    ["4340000000000000", "9007199254740992"],
    ["c340000000000000", "-9007199254740992"],
    ["4430000000000000", "295147905179352830000"],
    ["44b52d02c7e14af5", "9.999999999999997e+22"],
    ["44b52d02c7e14af6", "1e+23"],
    ["44b52d02c7e14af7", "1.0000000000000001e+23"],
    ["444b1ae4d6e2ef4e", "999999999999999700000"],
    ["444b1ae4d6e2ef4f", "999999999999999900000"],
    ["444b1ae4d6e2ef50", "1e+21"],
    ["3eb0c6f7a0b5ed8c", "9.999999999999997e-7"],
    ["3eb0c6f7a0b5ed8d", "0.000001"],
    ["41b3de4355555553", "333333333.3333332"],
    ["41b3de4355555554", "333333333.33333325"],
    ["41b3de4355555555", "333333333.3333333"],
    ["41b3de4355555556", "333333333.3333334"],
    ["41b3de4355555557", "333333333.33333343"],
    ["becbf647612f3696", "-0.0000033333333333333333"],
    ["43143ff3c1cb0959", "1424953923781206.2"],
  ])("writes the number %s as %s", (bits, text) => {
    expect(canonicalJson(fromBits(bits))).toBe(text);
  });

  it("writes RFC 8785's sample object with minimal escapes and sorted members", () => {
    const input = JSON.parse(
      '{"numbers":[333333333.33333329,1E30,4.50,2e-3,0.000000000000000000000000001],' +
        '"string":"\\u20ac$\\u000F\\u000aA\'\\u0042\\u0022\\u005c\\\\\\"\\/","literals":[null,true,false]}',
    ) as JsonValue;
    expect(canonicalJson(input)).toBe(
      '{"literals":[null,true,false],"numbers":[333333333.3333333,1e+30,4.5,0.002,1e-27],' +
        '"string":"€$\\u000f\\nA\'B\\"\\\\\\\\\\"/"}',
    );
  });

  it("sorts names by UTF-16 code units, with array-index names first in numeric order", () => {
    const sample = {
      "\u20ac": 1,
      "\r": 2,
      "\ufb33": 3,
      "1": 4,
      "\ud83d\ude00": 5,
      "\u0080": 6,
      "\u00f6": 7,
    };
    expect(canonicalJson(sample)).toBe('{"1":4,"\\r":2,"\u0080":6,"ö":7,"€":1,"\ud83d\ude00":5,"\ufb33":3}');
    expect(canonicalJson({ a: 1, "10": 2, "9": 3 })).toBe('{"9":3,"10":2,"a":1}');
    // Leading zeros and numbers past the largest index are ordinary names.
    expect(canonicalJson({ "4294967295": 1, "4294967294": 2, "01": 3, "2": 4 })).toBe(
      '{"2":4,"4294967294":2,"01":3,"4294967295":1}',
    );
  });

  it("sorts nested objects at every depth and keeps arrays in order", () => {
    const value = { z: [{ b: 1, a: [3, 1, 2] }, "x"], a: { d: { f: null, e: "中文" }, c: true } };
    expect(canonicalJson(value)).toBe('{"a":{"c":true,"d":{"e":"中文","f":null}},"z":[{"a":[3,1,2],"b":1},"x"]}');
  });

  it("refuses numbers JSON cannot hold", () => {
    expect(() => canonicalJson({ a: Number.NaN })).toThrow(TypeError);
    expect(() => canonicalJson([Number.POSITIVE_INFINITY])).toThrow(TypeError);
  });
});

describe("sha256Hex", () => {
  it.each([
    ["", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"],
    ["abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],
    ["中文", "72726d8818f693066ceb69afa364218b692e62ea92b385782363780f47529c21"],
  ])("hashes %j over its UTF-8 bytes", async (text, hex) => {
    expect(await sha256Hex(text)).toBe(hex);
  });
});

describe("freezeRubricSnapshot", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-03-04T05:06:07.089Z"));
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const content = { dimensions: { hard: [{ id: "hard.a", weight: 0.5 }], soft: [{ id: "soft.b", weight: 0.5 }] } };

  it("answers the snapshot's members in order, hashing the canonical text of the content", async () => {
    const snapshot = await freezeRubricSnapshot({ content, evaluation_id: "E00007" }, "B00012");
    expect(Object.keys(snapshot)).toEqual(["snapshot_id", "evaluation_id", "batch_id", "frozen_at", "hash", "content"]);
    expect(snapshot).toMatchObject({
      snapshot_id: "B00012-rubric-v1",
      evaluation_id: "E00007",
      batch_id: "B00012",
      frozen_at: "2026-03-04T05:06:07.089Z",
      hash: `sha256:${await sha256Hex(canonicalJson(content))}`,
    });
    expect(snapshot.content).toBe(content);
  });

  it("gives reordered members the same hash and a reordered array another", async () => {
    const hashOf = async (value: JsonValue) => (await freezeRubricSnapshot({ content: value }, "B00001")).hash;
    const reordered = { dimensions: { soft: [{ weight: 0.5, id: "soft.b" }], hard: [{ weight: 0.5, id: "hard.a" }] } };
    const swapped = { dimensions: { hard: [{ id: "hard.a", weight: 0.5 }, { id: "hard.c", weight: 0 }] } };
    const swappedBack = { dimensions: { hard: [{ id: "hard.c", weight: 0 }, { id: "hard.a", weight: 0.5 }] } };
    expect(await hashOf(reordered)).toBe(await hashOf(content));
    expect(await hashOf(swapped)).not.toBe(await hashOf(swappedBack));
  });

  it.each<[string, unknown]>([
    ["no rubric", undefined],
    ["a null rubric", null],
    ["no content", { evaluation_id: "E00001" }],
    ["null content", { content: null }],
    ["false content", { content: false }],
    ["zero content", { content: 0 }],
    ["empty text content", { content: "" }],
  ])("fails with invalid_final_rubric for %s", async (_, rubric) => {
    await expect(freezeRubricSnapshot(rubric, "B00001")).rejects.toThrow(/^invalid_final_rubric$/);
  });
});
