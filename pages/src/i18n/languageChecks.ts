import type { TextTree } from "./translate";

// Pure checks over a language's texts, shared by the language tests. Each returns what is wrong, so a
// test can list every offending key at once.

// Every text of a tree by its dotted path; a group is a path of its own, so a key that is a text in
// one language and a group in another shows as a difference.
export function flatten(tree: TextTree, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (typeof v === "string") out.set(key, v);
    else for (const [kk, vv] of flatten(v, key)) out.set(kk, vv);
  }
  return out;
}

export function shapeOf(tree: TextTree, prefix = ""): string[] {
  const out: string[] = [];
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    out.push(typeof v === "string" ? key : `${key}/`);
    if (typeof v !== "string") out.push(...shapeOf(v, key));
  }
  return out.sort();
}

// Paths present on one side only: "missing a.b" (in the reference, not here) or "extra a.b".
export function shapeDifferences(reference: Record<string, TextTree>, texts: Record<string, TextTree>): string[] {
  const ref = new Set(shapeOf(reference as TextTree));
  const ours = new Set(shapeOf(texts as TextTree));
  return [...[...ref].filter((p) => !ours.has(p)).map((p) => `missing ${p}`), ...[...ours].filter((p) => !ref.has(p)).map((p) => `extra ${p}`)];
}

// Placeholders as a sorted multiset: "{{x}}" and "{x}" are different placeholders.
export function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{\w+\}\}|\{\w+\}/g)].map((m) => m[0]).sort();
}

export function samePlaceholders(a: string, b: string): boolean {
  return placeholders(a).join("\n") === placeholders(b).join("\n");
}

// The pictographs a text opens with (with their modifiers and joiners), or "".
export function emojiPrefix(text: string): string {
  const m = /^(?:\p{Extended_Pictographic}(?:\uFE0F|\u200D|\p{Emoji_Modifier})*)+/u.exec(text);
  return m ? m[0] : "";
}

// UTF-8 read as Latin-1 or Windows-1252 once ("Ã©", "â€™", "Â "), or the replacement character.
export function encodingFault(text: string): string | null {
  if (text.includes("\uFFFD")) return "U+FFFD";
  const m = /[ÃÂ][\u0080-\u00BF]|â€[\u0080-\u00BF\u2018-\u201E\u2020-\u2026\u2122\u0153\u0161\u017E]|Ã[\u2018-\u201E\u2020\u2021\u2026\u0160\u0161\u0152\u0153\u017D\u017E\u0178]/u.exec(text);
  return m ? `mojibake "${m[0]}"` : null;
}

export interface LengthBounds {
  // The text may be from minRatio × the English length minus slack to maxRatio × it plus slack.
  minRatio: number;
  maxRatio: number;
  slack: number;
}

export function lengthWithin(text: string, english: string, b: LengthBounds): boolean {
  const n = [...text].length;
  const e = [...english].length;
  return n >= e * b.minRatio - b.slack && n <= e * b.maxRatio + b.slack;
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// The text without placeholders, links and the given kept terms (longest first, whole words).
export function withoutKept(text: string, kept: readonly string[]): string {
  let out = text.replace(/\{\{\w+\}\}|\{\w+\}/g, " ").replace(/https?:\/\/\S+/g, " ");
  for (const term of [...kept].sort((a, b) => b.length - a.length)) {
    out = out.replace(new RegExp(`(?<![\\p{L}\\p{N}])${escape(term)}(?![\\p{L}\\p{N}])`, "gu"), " ");
  }
  return out;
}

// A code sample is kept as written: the English text's lines that read as code (indented, or with
// braces or semicolons) and its calls ("name(...)") are taken out of the translation before its
// letters and words are checked.
export function withoutCode(text: string, english: string): string {
  const lines = english.split("\n").filter((l) => /^\s|[{};]/.test(l));
  const calls = [...english.matchAll(/[\p{L}_$][\w$.]*\([^()\n]*\)/gu)].map((m) => m[0]);
  let out = text;
  for (const code of [...lines, ...calls].sort((a, b) => b.length - a.length)) out = out.split(code).join(" ");
  return out;
}

// Letters outside the allowed scripts (Unicode script names such as "Latin", "Han"). A letter shared
// by scripts counts for each of them: the Japanese length mark "ー" belongs to kana as much as to none.
export function foreignLetters(text: string, scripts: readonly string[]): string[] {
  const allowed = new RegExp(`^(?:${scripts.map((s) => `\\p{Script_Extensions=${s}}`).join("|")})$`, "u");
  return [...new Set([...text].filter((c) => /\p{L}/u.test(c) && !allowed.test(c)))];
}

// Nothing left but digits, punctuation, symbols and blanks: a text made of kept terms and placeholders.
export function onlyKept(text: string, kept: readonly string[]): boolean {
  return !/[\p{L}]/u.test(withoutKept(text, kept));
}

// The words of a text for the spelling check: hyphenated words split at the hyphens, and an elided
// form before an apostrophe ("l'", "dell'") a word of its own. Single letters (the "s" of "note(s)",
// the "v" of "v1.2"), a plural ending in brackets ("Datei(en)"), the lines of a code sample (braces,
// semicolons, assignments) and the camel-cased names it defines are left out.
export function wordsOf(text: string, kept: readonly string[]): string[] {
  const plain = withoutKept(text, kept)
    .split("\n")
    .filter((line) => !/[{};=]/.test(line))
    .join("\n")
    .replace(/(?<=\p{L})\(\p{L}{1,3}\)/gu, "");
  return [...plain.matchAll(/\p{L}[\p{L}\p{M}]*/gu)].map((m) => m[0]).filter((w) => [...w].length > 1 && !/\p{Ll}\p{Lu}/u.test(w));
}

// A product word in the English text asks for its rendering in the translation.
export function missingRenderings(
  english: string,
  text: string,
  englishWords: Readonly<Record<string, RegExp>>,
  renderings: Readonly<Record<string, { match: RegExp }>>,
): string[] {
  return Object.entries(englishWords)
    .filter(([word, re]) => re.test(english) && renderings[word] && !renderings[word].match.test(text))
    .map(([word]) => word);
}
