import { describe, expect, it } from "vitest";
import { serviceErrorCodes } from "../api/errors";
import { helpRows } from "../features/help/helpKeys";
import { computedKeys } from "../i18n/computedKeys";
import type { TextTree, Texts } from "../i18n/translate";

// The keys the pages use, against every language present: literal lookups in the sources (the view
// hook's `t`, `translate`, and the namespace helpers of the settings store and the error texts), the
// key tables, and the declared computed keys. It lives here because app/ alone may read the features.
const languages = Object.entries(import.meta.glob<{ default: Texts }>("../i18n/locales/*.ts", { eager: true })).map(
  ([path, m]) => [path.replace(/^.*\/(\w+)\.ts$/, "$1"), m.default] as const,
);
const english = languages.find(([code]) => code === "en")![1];
const sources = import.meta.glob<string>(["../**/*.{ts,tsx}", "!../**/*.test.{ts,tsx}", "!../i18n/locales/*"], { query: "?raw", import: "default", eager: true });

const lookups: Array<[RegExp, (m: RegExpMatchArray) => string]> = [
  [/\bt\(\s*"(\w+)"\s*,\s*"([\w.]+)"/g, (m) => `${m[1]}.${m[2]}`],
  [/\btext\(\s*"(\w+)"\s*,\s*"([\w.]+)"\s*,/g, (m) => `${m[1]}.${m[2]}`],
  [/\btranslate\([^,"]+,\s*"(\w+)"\s*,\s*"([\w.]+)"/g, (m) => `${m[1]}.${m[2]}`],
  [/\berrorText\(\s*"(\w+)"/g, (m) => `errors.${m[1]}`],
];

function usedKeys(): Map<string, string> {
  const used = new Map<string, string>();
  for (const [file, text] of Object.entries(sources)) for (const [pattern, key] of lookups) for (const m of text.matchAll(pattern)) used.set(key(m), file);
  for (const [key] of helpRows) used.set(`shortcuts_tab.${key}`, "help rows");
  for (const { key } of serviceErrorCodes) used.set(`errors.${key}`, "service error codes");
  for (const key of computedKeys) used.set(key, "computed keys");
  return used;
}

// Languages other than French and English may lack these; the lookup falls back to French.
const keysOnlyInFrenchAndEnglish = new Set([
  ...["column_date", "column_status", "column_tags", "column_type", "columns_button", "no_archived", "no_archived_help", "no_favorites", "no_favorites_help", "no_filtered_notes", "no_filtered_notes_help"].map((k) => `notes.${k}`),
  "update_prompt.downloading_panel",
]);

function lookUp(texts: Texts, dotted: string): string | undefined {
  let node: TextTree | string | undefined = texts as unknown as TextTree;
  for (const part of dotted.split(".")) node = typeof node === "object" ? node[part] : undefined;
  return typeof node === "string" ? node : undefined;
}

describe("text keys the pages use", () => {
  it("are found in calls and tables alike", () => {
    const used = usedKeys();
    const samples = ["settings.opacity", "shortcuts_tab.shortcuts_tips", "shortcuts_tab.toast_reset_partial", "errors.network_unreachable", "errors.claude_unauthorized", "shortcuts_tab.not_set"];
    expect(samples.filter((key) => !used.has(key))).toEqual([]);
  });

  it.each(languages)("are all in %s", (code, texts) => {
    const missing = [...usedKeys()]
      .filter(([key]) => !lookUp(texts, key)?.trim())
      .filter(([key]) => code === "fr" || code === "en" || !keysOnlyInFrenchAndEnglish.has(key))
      .map(([key, where]) => `${key} (${where})`);
    expect(missing).toEqual([]);
  });

  it("the English help rows and service errors read as their tables say", () => {
    const rows = [...helpRows.map(([key, text]) => [`shortcuts_tab.${key}`, text]), ...serviceErrorCodes.map(({ key, english: text }) => [`errors.${key}`, text])];
    expect(rows.filter(([key, text]) => lookUp(english, key) !== text)).toEqual([]);
  });
});
