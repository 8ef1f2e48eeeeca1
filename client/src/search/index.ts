export { matchScore, searchItems, type MatchResult } from "./search";
export { fullPinyin, pinyinInitials } from "./pinyin";
