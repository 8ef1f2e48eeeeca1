// Catalogue lookup. Plain functions, so the logic outside the views (error texts, formatters)
// can receive `t` and be tested without React.
import { en } from "./en";
import { zhCN } from "./zh-CN";
import { zhTW } from "./zh-TW";

export type TranslationKey = keyof typeof zhCN;
export type Catalog = Record<TranslationKey, string>;
export type TranslationVars = Record<string, string | number>;
/** Looks a text up by key and fills its "{name}" placeholders. */
export type TFunction = (key: TranslationKey, vars?: TranslationVars) => string;

export const defaultLocale = "zh-CN";
export const localeCodes = ["zh-CN", "zh-TW", "en"] as const;

export const localeCatalogs: Readonly<Record<string, Catalog>> = {
  "zh-CN": zhCN,
  "zh-TW": zhTW,
  en,
};

/** Fills the variables in the order given; a placeholder no variable names keeps its braces. */
export function fillPlaceholders(text: string, vars?: TranslationVars): string {
  if (!vars) return text;
  let out = text;
  for (const [name, value] of Object.entries(vars)) {
    // A function, so that "$&", "$$" and the like in a value are inserted as they stand.
    out = out.replaceAll(`{${name}}`, () => String(value));
  }
  return out;
}

/**
 * The text of a key in a language: the language's entry, else the zh-CN one, else the key
 * itself. An empty entry counts as present. An unknown language code reads as zh-CN.
 */
export function translate(locale: string, key: string, vars?: TranslationVars): string {
  const fallback: Record<string, string> = zhCN;
  // Own entries only: a key or code such as "toString" must not find the objects' built-ins.
  const catalog: Record<string, string> = Object.hasOwn(localeCatalogs, locale) ? localeCatalogs[locale]! : fallback;
  const entry = (from: Record<string, string>) => (Object.hasOwn(from, key) ? from[key] : undefined);
  const text = entry(catalog) ?? entry(fallback) ?? key;
  return fillPlaceholders(text, vars);
}

/** A `t` bound to one language. */
export function makeT(locale: string): TFunction {
  return (key, vars) => translate(locale, key, vars);
}
