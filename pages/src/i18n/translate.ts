import { fr } from "./locales/fr";
import { pluralRulesOf } from "./formats";

// A language's texts: namespaces of keys, where a key may hold a nested group.
export type TextTree = { [key: string]: string | TextTree };
export type Texts = Record<string, TextTree>;

export const languageNames = [
  { code: "fr", name: "Français" },
  { code: "en", name: "English" },
  { code: "es", name: "Español" },
  { code: "de", name: "Deutsch" },
  { code: "it", name: "Italiano" },
  { code: "pt", name: "Português" },
  { code: "ja", name: "日本語" },
  { code: "zh", name: "中文" },
  { code: "hi", name: "हिन्दी" },
  { code: "fa", name: "فارسی" },
] as const;

export type LanguageCode = (typeof languageNames)[number]["code"];

export function isKnownLanguage(code: unknown): code is LanguageCode {
  return typeof code === "string" && languageNames.some((l) => l.code === code);
}

export function isRightToLeft(code: unknown): boolean {
  return code === "fa";
}

// French ships in the main script; every other language is a module of its own, fetched on first use.
const modules = import.meta.glob<{ default: Texts }>(["./locales/*.ts", "!./locales/fr.ts", "!./locales/*.test.ts"]);

const loaded = new Map<string, Texts>([["fr", fr as Texts]]);
const loading = new Map<string, Promise<void>>();
const listeners = new Set<() => void>();

export function isLanguageLoaded(code: string): boolean {
  return loaded.has(code);
}

export function onLanguageLoaded(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// Resolves whether or not the load worked: a failed one keeps nothing, so lookups stay in French
// and a later call tries again.
export function loadLanguage(code: string): Promise<void> {
  if (loaded.has(code)) return Promise.resolve();
  const running = loading.get(code);
  if (running) return running;
  const loader = modules[`./locales/${code}.ts`];
  if (!isKnownLanguage(code) || !loader) return Promise.resolve();
  const p = loader()
    .then((m) => {
      loaded.set(code, m.default);
      listeners.forEach((l) => l());
    })
    .catch(() => {})
    .finally(() => loading.delete(code));
  loading.set(code, p);
  return p;
}

function walk(texts: Texts | undefined, namespace: string, key: string): string | undefined {
  let node: string | TextTree | undefined = texts?.[namespace];
  for (const part of key.split(".")) {
    if (node === undefined || typeof node === "string" || !Object.prototype.hasOwnProperty.call(node, part)) return undefined;
    node = node[part];
  }
  return typeof node === "string" ? node : undefined;
}

export function translate(language: string, namespace: string, key: string, fallback?: string): string {
  try {
    const texts = loaded.get(language) ?? loaded.get("fr");
    const own = walk(texts, namespace, key);
    if (own !== undefined) return own;
    if (language !== "fr") {
      const french = walk(loaded.get("fr"), namespace, key);
      if (french !== undefined) return french;
    }
  } catch {
    // a broken table must never break the page
  }
  return fallback ?? key;
}

// Pages replace the first occurrence of a placeholder, as plain text.
export function fill(text: string, values: Record<string, string | number>): string {
  let out = text;
  for (const [name, value] of Object.entries(values)) {
    const double = `{{${name}}}`;
    const single = `{${name}}`;
    if (out.includes(double)) out = out.replace(double, () => String(value));
    else out = out.replace(single, () => String(value));
  }
  return out;
}

// A text that shows a count. The language's plural category of the count (Intl.PluralRules) picks
// the key's form for it, `{key}_one` for "one" and so on, when the texts hold one; else the key's
// own text, which is the "other" form. The count then fills {count}.
export function pluralCategory(language: string, count: number): Intl.LDMLPluralRule {
  try {
    return pluralRulesOf(language).select(count);
  } catch {
    // an engine without the language's rules keeps the general form
    return "other";
  }
}

export function translateCount(language: string, namespace: string, key: string, count: number, fallback?: string): string {
  const category = pluralCategory(language, count);
  const missing = "\u0000";
  const form = category === "other" ? missing : translate(language, namespace, `${key}_${category}`, missing);
  return fill(form !== missing ? form : translate(language, namespace, key, fallback), { count });
}

// The locale that dates and times of the interface language are written in. Persian writes the
// Latin digits its texts and filled-in values use.
export function dateLocale(language: string): string {
  if (language === "fr") return "fr-FR";
  if (language === "fa") return "fa-IR-u-nu-latn";
  return isKnownLanguage(language) ? language : "fr-FR";
}

// Only for tests: forget every loaded language but French.
export function resetLoadedLanguages(): void {
  for (const code of [...loaded.keys()]) if (code !== "fr") loaded.delete(code);
  loading.clear();
}
