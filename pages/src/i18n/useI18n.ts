import { useEffect, useReducer } from "react";
import { useSettingsStore } from "../stores/settingsStore";
import { isKnownLanguage, isLanguageLoaded, isRightToLeft, loadLanguage, onLanguageLoaded, translate, translateCount } from "./translate";

// The language a view shows: the setting, French for a code we do not know. Other windows' changes reach
// the setting through the settings sync, so this follows them too.
export function resolveLanguage(code: unknown): string {
  return isKnownLanguage(code) ? code : "fr";
}

export function applyDirection(language: string): void {
  if (typeof document === "undefined") return;
  document.documentElement.dir = isRightToLeft(language) ? "rtl" : "ltr";
  document.documentElement.lang = language;
}

export function useI18n() {
  const language = resolveLanguage(useSettingsStore((s) => s.appLanguage));
  const [, rerender] = useReducer((n: number) => n + 1, 0);

  useEffect(() => onLanguageLoaded(rerender), []);
  useEffect(() => {
    applyDirection(language);
    if (!isLanguageLoaded(language)) void loadLanguage(language);
  }, [language]);

  return {
    language,
    t: (namespace: string, key: string, fallback?: string) => translate(language, namespace, key, fallback),
    tc: (key: string, fallback?: string) => translate(language, "common", key, fallback),
    // a text with {count} filled, in the plural form the language gives the count
    tn: (namespace: string, key: string, count: number, fallback?: string) => translateCount(language, namespace, key, count, fallback),
  };
}
