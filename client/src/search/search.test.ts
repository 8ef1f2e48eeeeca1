import { describe, expect, it } from "vitest";
import { fullPinyin, pinyinInitials } from "./pinyin";
import { matchScore, searchItems } from "./search";

// Names as the launch dialog searches them: the preview mode's sample files without ".pdf".
const names = ["张伟_iOS开发_5年", "李娜_全栈工程师_3年", "王芳_Android_7年", "刘洋_前端_2年", "陈静_后端Go_6年", "杨磊_SRE_4年"];

describe("matchScore", () => {
  it.each([
    // query, text, expected score (null: no match)
    ["刘洋_前端_2年", "刘洋_前端_2年", 500_000],
    ["android", "Android", 500_000],
    ["张伟", "张伟_iOS开发_5年", 400_100],
    ["前端", "刘洋_前端_2年", 300_097],
    ["IOS", "张伟_iOS开发_5年", 300_097],
    ["  Android ", "王芳_Android_7年", 300_097],
    ["_", "刘洋_前端_2年", 300_000 + 200 - 2],
    ["aa", "aaaaa", 400_200],
    ["qianduan", "前端", 200_000],
    ["qianduan", "刘洋_前端_2年", 200_000 - 8],
    ["houduango", "陈静_后端Go_6年", 200_000 - 9],
    // ü is typed as v.
    ["lvbu", "吕布_后端_3年", 200_000],
    ["nvlv", "女律师", 200_000],
    ["lübu", "吕布", null],
    ["qd", "前端", 100_000],
    ["qd", "刘洋_前端_2年", 100_000 - 3],
    ["qzgcs", "李娜_全栈工程师_3年", 100_000 - 3],
    ["qdkfg", "前端开发工程", 100_000],
    ["qdkfgc", "前端开发工程", null],
    ["qianduanx", "前端", null],
    ["张三", "张伟_iOS开发_5年", null],
    ["qian duan", "前端", null],
    ["golang", "陈静_后端Go_6年", null],
  ] as const)("%s in %s", (query, text, score) => {
    const result = matchScore(query, text);
    expect(result).toEqual(score === null ? null : { score, hit: true });
  });

  it("an empty query is no hit and an empty text no match", () => {
    expect(matchScore("", "前端")).toEqual({ score: 0, hit: false });
    expect(matchScore("   ", "前端")).toEqual({ score: 0, hit: false });
    expect(matchScore(undefined, "前端")).toEqual({ score: 0, hit: false });
    expect(matchScore("qd", "")).toBeNull();
  });
});

describe("searchItems", () => {
  const items = names.map((name, idx) => ({ idx, name }));
  const search = (query: string, list = items) => searchItems(query, list, (item) => item.name).map((item) => item.name);

  it("keeps every item in its order for a blank query", () => {
    expect(search("")).toEqual(names);
    expect(search("  ")).toEqual(names);
  });

  it("ranks the text itself above full pinyin above initials", () => {
    const list = ["kd_后端", "前端开发_前端", "前端", "刘洋_前端_2年"].map((name, idx) => ({ idx, name }));
    expect(search("前端", list)).toEqual(["前端", "前端开发_前端", "刘洋_前端_2年"]);
    // "hd" is in the first name's letters at 3 and in the last three's initials only.
    expect(search("hd", [...list, { idx: 4, name: "hd备份" }])).toEqual(["hd备份", "kd_后端"]);
  });

  it("finds sample names by initials and pinyin, equal scores in list order", () => {
    expect(search("ly")).toEqual(["刘洋_前端_2年"]);
    expect(search("yl")).toEqual(["杨磊_SRE_4年"]);
    expect(search("xyz")).toEqual([]);
    const twins = ["王芳_前端", "张伟_前端"].map((name, idx) => ({ idx, name }));
    expect(search("qianduan", twins)).toEqual(["王芳_前端", "张伟_前端"]);
    expect(search("qianduan", [...twins].reverse())).toEqual(["张伟_前端", "王芳_前端"]);
  });

  it("treats a missing text as empty", () => {
    expect(searchItems("a", [{ name: undefined }, { name: "a" }], (item) => item.name)).toEqual([{ name: "a" }]);
  });
});

describe("pinyin forms", () => {
  it("joins syllables and initials in lower case, leaving other characters", () => {
    expect(fullPinyin("张伟_iOS开发")).toBe("zhangwei_ioskaifa");
    expect(pinyinInitials("张伟_iOS开发")).toBe("zw_iosk" + "f");
  });
});
