import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { saveOrTell } from "../store/storageFull";
import { fireStoreUpdate, loadPrefs, savePrefs } from "../store/store";
import type { LocaleCode } from "../store/records";
import { defaultLocale, makeT, type TFunction } from "./catalog";

export interface LocaleValue {
  locale: string;
  setLocale: (code: LocaleCode) => void;
  t: TFunction;
}

const LocaleContext = createContext<LocaleValue | null>(null);

/** The language stored in the preferences; the system's language is never consulted. */
function storedLocale(): string {
  const { locale } = loadPrefs() as { locale?: unknown };
  return typeof locale === "string" && locale !== "" ? locale : defaultLocale;
}

export function LocaleProvider({ children }: { children: ReactNode }) {
  const [locale, setLocaleState] = useState(storedLocale);

  // Read afresh and written back whole, so the text size and other fields survive. A language
  // the storage refuses is not switched to: the user is told, in the language that stays.
  const setLocale = useCallback((code: LocaleCode) => {
    if (!saveOrTell({ key: "errors.storage.language" }, () => savePrefs({ ...loadPrefs(), locale: code }))) return;
    setLocaleState(code);
    fireStoreUpdate();
  }, []);

  const t = useMemo(() => makeT(locale), [locale]);
  const value = useMemo(() => ({ locale, setLocale, t }), [locale, setLocale, t]);
  return <LocaleContext.Provider value={value}>{children}</LocaleContext.Provider>;
}

export function useT(): TFunction {
  const value = useContext(LocaleContext);
  if (!value) throw new Error("useT must be used within LocaleProvider");
  return value.t;
}

export function useLocale(): [string, (code: LocaleCode) => void] {
  const value = useContext(LocaleContext);
  if (!value) throw new Error("useLocale must be used within LocaleProvider");
  return [value.locale, value.setLocale];
}
