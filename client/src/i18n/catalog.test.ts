import { describe, expect, it } from "vitest";
import { en } from "./en";
import { makeT, translate } from "./catalog";
import { zhCN } from "./zh-CN";
import { zhTW } from "./zh-TW";

const placeholders = (text: string) => [...text.matchAll(/\{[A-Za-z_]+\}/g)].map((m) => m[0]).sort();

describe("catalogues", () => {
  it("hold the same 436 keys, in the same order, with the same placeholders per key", () => {
    const keys = Object.keys(zhCN);
    expect(keys).toHaveLength(436);
    for (const catalog of [zhTW, en]) {
      expect(Object.keys(catalog)).toEqual(keys);
      const mismatched = keys.filter(
        (key) => placeholders(catalog[key as keyof typeof zhCN]).join() !== placeholders(zhCN[key as keyof typeof zhCN]).join(),
      );
      expect(mismatched).toEqual([]);
    }
  });

  it("keep the leading and trailing spaces that join English texts to what follows", () => {
    expect(en["batch.export_fail"] + "net_error:x").toBe("Export failed: net_error:x");
    expect(en["batch.export.weight_label"]).toBe(" (Weight {pct}%)");
    expect([en["fav.eval_label"], en["fav.batch_label"]]).toEqual(["Evaluation: ", "Batch: "]);
  });
});

describe("translate", () => {
  it.each([
    ["en", "common.n_resumes", { count: 1 }, "1 resumes"],
    ["zh-CN", "eval.progress", { progress: 3 }, "3 / {total} 份已完成"],
    ["en", "errors.http_generic", { status: 500, detail: "x" }, "Server temporarily unavailable (HTTP 500). Please try again shortly."],
    ["zh-TW", "errors.app.eval_not_found", undefined, "找不到這個評測，可能已被刪除"],
    ["fr", "common.save", undefined, "保存"],
    ["en", "no.such.key", { a: 1 }, "no.such.key"],
    ["en", "toString", undefined, "toString"],
    ["constructor", "common.save", undefined, "保存"],
    ["zh-CN", "fav.confirm_remove_body", { name: "{total}" }, "确认取消收藏「{total}」？"],
    ["en", "fav.confirm_remove_body", { name: "US$$ $& $' $`" }, "Remove \"US$$ $& $' $`\" from favorites?"],
  ])("%s %s %j", (locale, key, vars, expected) => {
    expect(translate(locale, key, vars)).toBe(expected);
  });

  it("binds one language per t", () => {
    expect(makeT("en")("common.save")).toBe("Save");
  });
});
