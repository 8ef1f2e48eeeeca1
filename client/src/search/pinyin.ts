// Pinyin forms of a text for the search. Conversions are kept for the life of the page: a file
// name is converted at most once per form, however often the query is retyped.
import { pinyin } from "pinyin-pro";

interface PinyinOptions {
  toneType?: "none";
  pattern?: "first";
  type: "array";
  v?: true;
}

// The syllables write ü as v, the way every pinyin keyboard types it: "lü" could never be typed
// into a query, so 吕布 would not be found by "lvbu". The memo key leaves this out, as it is
// the same for every request of the syllable form.
const syllables: PinyinOptions = { toneType: "none", type: "array", v: true };
const initials: PinyinOptions = { pattern: "first", toneType: "none", type: "array" };

const pinyinMemo = new Map<string, string[]>();

function convert(text: string, options: PinyinOptions): string[] {
  const key = [text, options.toneType ?? "", options.pattern ?? "", options.type].join("\0");
  let result = pinyinMemo.get(key);
  if (!result) {
    result = pinyin(text, options);
    pinyinMemo.set(key, result);
  }
  return result;
}

/** Toneless syllables joined without separator, lower-cased: 前端 gives "qianduan". */
export function fullPinyin(text: string): string {
  return convert(text, syllables).join("").toLowerCase();
}

/** The first letter of every syllable, lower-cased: 前端 gives "qd". */
export function pinyinInitials(text: string): string {
  return convert(text, initials).join("").toLowerCase();
}
