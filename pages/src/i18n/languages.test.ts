import { describe, expect, it } from "vitest";
import { englishWords } from "./glossary/types";
import { misspelled } from "./hunspell";
import {
  emojiPrefix,
  encodingFault,
  flatten,
  foreignLetters,
  lengthWithin,
  missingRenderings,
  onlyKept,
  placeholders,
  samePlaceholders,
  shapeDifferences,
  withoutKept,
  withoutCode,
  wordsOf,
} from "./languageChecks";
import { languageRules } from "./languageRules";
import { requiredKeys } from "./requiredKeys";
import type { Texts } from "./translate";

const modules = import.meta.glob<{ default: Texts }>(["./locales/*.ts", "!./locales/*.test.ts"], { eager: true });
const languages = Object.fromEntries(Object.entries(modules).map(([path, m]) => [path.replace(/^.*\/(\w+)\.ts$/, "$1"), m.default]));
const french = languages.fr;
const english = languages.en;
const flat = (texts: Texts) => flatten(texts as never);
const frenchFlat = flat(french);
const englishFlat = flat(english);
const others = Object.keys(languages).filter((code) => code !== "fr");
const ruled = Object.keys(languageRules);

// Every (key, text, English) of a language.
function rows(code: string): Array<[string, string, string]> {
  if (!languages[code]) return [];
  return [...flat(languages[code])].map(([key, text]) => [key, text, englishFlat.get(key) ?? ""]);
}

describe("the checks themselves", () => {
  it.each([
    ["Caf\u00c3\u00a9", 'mojibake "\u00c3\u00a9"'],
    ["l\u00e2\u20ac\u2122app", 'mojibake "\u00e2\u20ac\u2122"'],
    ["bad \uFFFD char", "U+FFFD"],
    ["Configuración, NÃO, Ärger, città", null],
  ])("encoding of %s", (text, fault) => expect(encodingFault(text)).toBe(fault));

  it.each([
    ["{count} of {{total}}", ["{count}", "{{total}}"]],
    ["{n} and {n}", ["{n}", "{n}"]],
    ["no braces", []],
  ])("placeholders of %s", (text, expected) => expect(placeholders(text)).toEqual(expected));

  it.each([
    ["{{error}} left", "{error} links", false],
    ["{n} and {n}", "{n}", false],
    ["{a} {b}", "{b} {a}", true],
  ])("placeholders of %s against %s alike: %s", (a, b, same) => expect(samePlaceholders(a, b)).toBe(same));

  it.each([
    ["⚠️ Must start", "⚠️"],
    ["🚫 Reserved", "🚫"],
    ["Plain", ""],
    ["2 notes", ""],
  ])("emoji prefix of %s", (text, prefix) => expect(emojiPrefix(text)).toBe(prefix));

  it("finds letters outside the allowed scripts and leaves kept terms and placeholders out", () => {
    expect(foreignLetters("Hola Привет", ["Latin"])).toEqual(["П", "р", "и", "в", "е", "т"]);
    expect(foreignLetters(withoutKept("Dorv 日本 {count}", ["Dorv"]), ["Han"])).toEqual([]);
    expect(onlyKept("GPT-4o mini", ["GPT-4o mini"])).toBe(true);
    expect(onlyKept("Notes", ["Dorv"])).toBe(false);
  });

  it("counts a letter shared by scripts for each, and tells kana from Han", () => {
    expect(foreignLetters("メモー", ["Katakana"])).toEqual([]);
    expect(foreignLetters("笔记メモ", ["Han"])).toEqual(["メ", "モ"]);
    expect(foreignLetters(withoutKept("https://x.y/z 日本", []), ["Han"])).toEqual([]);
  });

  it("tells Persian letters from their Arabic look-alikes", () => {
    const rule = languageRules.fa.forbidden!;
    expect(["كتاب", "علي", "کتاب", "علی"].map((w) => rule.test(w))).toEqual([true, true, false, false]);
  });

  it("spells Hindi words whole, vowel signs and all", () => {
    const { dictionary, debianPackage, wordChars } = languageRules.hi.hunspell!;
    expect([...misspelled(dictionary, debianPackage, ["नोट", "सूचना", "सूचनाा"], wordChars)]).toEqual(["सूचनाा"]);
  });

  it("takes a code sample copied from the English out of a translation", () => {
    const en = "Count them:\nfunction f(x) {\n  return x;\n}\nf(\"ab\") gives 2.";
    const ja = "数えます:\nfunction f(x) {\n  return x;\n}\nf(\"ab\") は 2 を返します。";
    expect(foreignLetters(withoutCode(ja, en), ["Han", "Hiragana", "Katakana"])).toEqual([]);
    expect(withoutCode("Compte : function g(y) {", en)).toContain("function g(y)");
  });

  it("leaves a code sample's lines and names out of the words", () => {
    expect(wordsOf('Cuenta así:\nfunction countVowels(text) {\n  return 0;\n}\ncountVowels("Hola") da 2.', [])).toEqual(["Cuenta", "así", "Hola", "da"]);
  });

  it("cuts words at elisions and hyphens, without kept terms, placeholders or links", () => {
    expect(wordsOf("Dell'app di Dorv: e-mail {count}, https://x.y/z ⚠️ note(s) Datei(en)", ["Dorv"])).toEqual(["Dell", "app", "di", "mail", "note", "Datei"]);
  });

  it("bounds a length by ratio and slack", () => {
    const b = { minRatio: 0.5, maxRatio: 1.5, slack: 2 };
    expect(lengthWithin("x".repeat(17), "y".repeat(10), b)).toBe(true);
    expect(lengthWithin("x".repeat(18), "y".repeat(10), b)).toBe(false);
    expect(lengthWithin("x".repeat(2), "y".repeat(10), b)).toBe(false);
  });

  it("asks for a product word's rendering", () => {
    const words = { note: /\bnotes?\b/i };
    expect(missingRenderings("Delete note", "Borrar apunte", words, { note: { match: /nota/i } })).toEqual(["note"]);
    expect(missingRenderings("Delete note", "Borrar nota", words, { note: { match: /nota/i } })).toEqual([]);
  });

  it("fails loudly when a dictionary is missing", () => {
    expect(() => misspelled("xx_NOPE", "hunspell-xx", ["word"])).toThrow(/hunspell/);
  });
});

describe("every language present", () => {
  it("French holds every key the pages look up, each a non-empty text", () => {
    const missing = Object.entries(requiredKeys).flatMap(([ns, keys]) => keys.filter((key) => !frenchFlat.get(`${ns}.${key}`)?.trim()).map((key) => `${ns}.${key}`));
    expect(missing).toEqual([]);
  });

  it("French, English and each ruled language are present", () => {
    expect(Object.keys(languages)).toEqual(expect.arrayContaining(["fr", "en", ...ruled]));
  });

  it.each(others)("%s has exactly French's namespaces, keys and nested groups", (code) => {
    expect(shapeDifferences(french as never, languages[code] as never)).toEqual([]);
  });

  it.each(Object.keys(languages))("%s keeps the placeholders and the emoji prefixes of the English, with no empty text and no broken encoding", (code) => {
    const problems: string[] = [];
    for (const [key, text] of flat(languages[code])) {
      const en = englishFlat.get(key);
      if (!text.trim()) problems.push(`empty ${key}`);
      const fault = encodingFault(text);
      if (fault) problems.push(`${fault} in ${key}`);
      if (en === undefined) continue;
      if (!samePlaceholders(text, en)) problems.push(`placeholders of ${key}: ${placeholders(text)} against ${placeholders(en)}`);
      if (emojiPrefix(text) !== emojiPrefix(en)) problems.push(`emoji prefix of ${key}`);
    }
    expect(problems).toEqual([]);
  });
});

// Words a translation slipped into before, each with what the language says instead.
describe("known slips", () => {
  it.each([
    ["de", /\bCtrl\b/, "German keyboards say Strg"],
    ["ja", /主キー/, "a shortcut's main key, not a database key"],
    ["zh", /主键/, "a shortcut's main key, not a database key"],
    ["pt", /cronograma/, "a roadmap is not a timetable"],
    // the values filled in at run time are written in Latin digits
    ["fa", /[\u06f0-\u06f9]/, "Latin digits throughout"],
  ])("%s: none of %s (%s)", (code, slip) => {
    expect([...flat(languages[code])].filter(([, text]) => slip.test(text)).map(([key]) => key)).toEqual([]);
  });
});

describe.each(ruled)("the %s texts", (code) => {
  const rule = languageRules[code];
  const kept = rule.glossary.kept;

  it("stay within their length bounds against the English", () => {
    expect(rows(code).filter(([, text, en]) => !lengthWithin(text, en, rule.length)).map(([key, text, en]) => `${key}: ${[...text].length} for ${[...en].length}`)).toEqual([]);
  });

  it("use the language's own scripts only", () => {
    expect(rows(code).flatMap(([key, text, en]) => foreignLetters(withoutKept(withoutCode(text, en), kept), rule.scripts).map((c) => `${key}: ${c}`))).toEqual([]);
  });

  it("show the language's own letters", () => {
    expect(rows(code).map(([, text]) => text).join("\n")).toMatch(rule.ownLetters);
  });

  it.runIf(rule.everyText)("hold the language's script in every text that is more than kept terms", () => {
    expect(rows(code).filter(([, text]) => !onlyKept(text, kept) && !rule.everyText!.test(text)).map(([key, text]) => `${key}: ${text}`)).toEqual([]);
  });

  it.runIf(rule.forbidden)("never write the letters the language does not use", () => {
    expect(rows(code).filter(([, text]) => rule.forbidden!.test(text)).map(([key, text]) => `${key}: ${text}`)).toEqual([]);
  });

  it("differ from the English outside the kept terms and the allowlist", () => {
    const same = rows(code).filter(([key, text, en]) => text === en && !onlyKept(text, kept) && !rule.sameAsEnglish.includes(key));
    expect(same.map(([key, text]) => `${key}: ${text}`)).toEqual([]);
  });

  it("follow the glossary's rendering of every product word", () => {
    const off = rows(code)
      .filter(([key]) => !rule.glossaryExceptions.includes(key))
      .flatMap(([key, text, en]) => missingRenderings(en, text, englishWords, rule.glossary.words).map((w) => `${key}: ${w} (${rule.glossary.words[w as keyof typeof englishWords].term})`));
    expect(off).toEqual([]);
  });

  it.runIf(rule.hunspell)("spell every word as the language's dictionary does", () => {
    const { dictionary, debianPackage, wordChars } = rule.hunspell!;
    const byWord = new Map<string, string>();
    for (const [key, text, en] of rows(code)) for (const w of wordsOf(withoutCode(text, en), kept)) if (!byWord.has(w)) byWord.set(w, key);
    const unknown = misspelled(dictionary, debianPackage, [...byWord.keys()], wordChars);
    const extra = new Set(rule.extraWords);
    expect([...unknown].filter((w) => !extra.has(w)).map((w) => `${w} (${byWord.get(w) ?? "?"})`)).toEqual([]);
  });
});
