export { LocaleProvider, useLocale, useT, type LocaleValue } from "./LocaleProvider";
export {
  defaultLocale,
  fillPlaceholders,
  localeCodes,
  makeT,
  translate,
  type Catalog,
  type TFunction,
  type TranslationKey,
  type TranslationVars,
} from "./catalog";
