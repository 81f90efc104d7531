// The live answer as the Listen window shows it: the marked sections of a translated answer, the
// technical keywords in bold, and the split into an opening, a list body and a closing line. All of it
// runs again on every streamed chunk, on a text that may stop anywhere.

export interface AnswerSections {
  originalQuestion: string;
  originalAnswer: string;
  translatedQuestion: string;
  translatedAnswer: string;
}

export interface AnswerLayout {
  intro: string;
  body: string;
  conclusion: string;
}

// Categories top to bottom, keywords left to right: the order in which keywords win the bold slots.
export const keywordCategories: ReadonlyArray<readonly [string, readonly string[]]> = [
  ["languages", ["javascript", "python", "java", "typescript", "go", "rust", "c++", "cpp", "c#", "php", "swift", "kotlin"]],
  ["frameworks", ["react", "vue", "angular", "svelte", "next.js", "nuxt", "express", "fastapi", "django", "flask", "spring"]],
  ["complexity", ["O(1)", "O(n)", "O(log n)", "O(n²)", "O(2^n)", "logarithmique", "exponentielle", "linéaire", "constante"]],
  ["algorithms", ["binary search", "quicksort", "mergesort", "dfs", "bfs", "dynamic programming", "dp", "recursion", "backtracking"]],
  ["dataStructures", ["array", "linked list", "hash table", "binary tree", "graph", "stack", "queue", "heap", "trie"]],
  ["patterns", ["singleton", "factory", "observer", "strategy", "decorator", "mvc", "mvvm", "solid", "clean code"]],
  ["databases", ["sql", "database", "databases", "postgres", "postgresql", "mysql", "sqlite", "nosql", "mongodb", "redis", "schema", "query", "queries"]],
];

const MAX_KEYWORDS = 8;

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// A header at a line start: white space, an optional "**", an optional "[", the name, then the
// closing "]", "**" and ":" in any of the usual orders, and the rest of the line's white space.
// The name must end there: ORIGINAL is not the start of ORIGINAL_QUESTION.
const headerPatterns = new Map<string, RegExp>();
function headerPattern(name: string): RegExp {
  let pattern = headerPatterns.get(name);
  if (!pattern) headerPatterns.set(name, (pattern = compileHeader(name)));
  return pattern;
}
function compileHeader(name: string): RegExp {
  return new RegExp(
    `[^\\S\\n]*(\\*\\*)?(\\[)?[^\\S\\n]*${escape(name)}(?![\\p{L}\\p{N}_])[^\\S\\n]*(\\])?[^\\S\\n]*(:)?[^\\S\\n]*(\\*\\*)?[^\\S\\n]*(:)?[^\\S\\n]*\\n?`,
    "iuy",
  );
}

// Plain words (ANSWER, ORIGINAL, TRANSLATION) also open ordinary sentences, so they count only in a
// marker form; the underscore markers are never prose.
function headerAt(text: string, at: number, name: string): number | null {
  const pattern = headerPattern(name);
  pattern.lastIndex = at;
  const m = pattern.exec(text);
  if (!m) return null;
  const [, boldOpen, bracketOpen, bracketClose, colon, boldClose, colonAfter] = m;
  if (!name.includes("_")) {
    const marked = (bracketOpen && bracketClose) || (boldOpen && boldClose) || colon || colonAfter;
    if (!marked) return null;
  }
  return at + m[0].length;
}

function lineStarts(text: string): number[] {
  const starts = [0];
  for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) starts.push(i + 1);
  return starts;
}

// The text under a section header, up to the next header of one of the other names; empty when the
// header is not there.
export function extractSection(text: string, name: string, others: readonly string[] = []): string {
  const starts = lineStarts(text);
  let start: number | null = null;
  for (const at of starts) {
    start = headerAt(text, at, name);
    if (start !== null) break;
  }
  if (start === null) return "";
  const next = starts.find((at) => at >= start && others.some((other) => headerAt(text, at, other) !== null));
  return text.slice(start, next ?? text.length).trim();
}

const ALL = ["ORIGINAL_QUESTION", "ORIGINAL_ANSWER", "TRANSLATED_QUESTION", "TRANSLATED_ANSWER", "ORIGINAL", "TRANSLATION"];

export function splitAnswerSections(answer: string): AnswerSections {
  return {
    originalQuestion: extractSection(answer, "ORIGINAL_QUESTION", ALL),
    originalAnswer: extractSection(answer, "ORIGINAL_ANSWER", ALL) || extractSection(answer, "ORIGINAL", ["TRANSLATION"]),
    translatedQuestion: extractSection(answer, "TRANSLATED_QUESTION", ALL),
    translatedAnswer: extractSection(answer, "TRANSLATED_ANSWER", ALL) || extractSection(answer, "TRANSLATION"),
  };
}

export function prepareAnswer(text: string): string {
  const trimmed = text.trim();
  if (!trimmed) return "";
  const section = extractSection(trimmed, "ANSWER");
  return boldKeywords((section || trimmed).trim());
}

// Markdown that bolding must not touch: fenced code, code spans, links and images, autolinks and bare
// addresses, and text already in bold. Bold inside a link or a code span would show as stars or
// break the address.
const FENCE = /^[^\S\n]*(`{3,}|~{3,})/;
const PROTECTED = /(`+)[\s\S]*?(?<!`)\1(?!`)|!?\[[^\]\n]*\]\([^)\n]*\)|<[a-z][a-z0-9+.-]*:[^>\s]*>|(?:https?:\/\/|www\.)[^\s<>()]+|\*\*(?=\S)[^\n]*?\*\*|__(?=\S)[^\n]*?__/giu;

// A fence runs from its opening line to the closing line of the same character, at least as long,
// or to the end of a text still streaming.
function fenceEnd(lines: string[], i: number): number | null {
  const opening = FENCE.exec(lines[i]);
  if (!opening) return null;
  const fence = opening[1];
  const closing = new RegExp(`^[^\\S\\n]*${fence[0] === "`" ? "`" : "~"}{${fence.length},}[^\\S\\n]*$`);
  let j = i + 1;
  while (j < lines.length && !closing.test(lines[j])) j++;
  return Math.min(j, lines.length - 1);
}

interface Span {
  text: string;
  keep: boolean;
}

function spans(text: string): Span[] {
  const out: Span[] = [];
  const plain = (s: string) => {
    let at = 0;
    for (const m of s.matchAll(PROTECTED)) {
      out.push({ text: s.slice(at, m.index), keep: false }, { text: m[0], keep: true });
      at = m.index! + m[0].length;
    }
    out.push({ text: s.slice(at), keep: false });
  };
  const lines = text.split("\n");
  let buffer: string[] = [];
  for (let i = 0; i < lines.length; i++) {
    const last = fenceEnd(lines, i);
    if (last === null) {
      buffer.push(lines[i]);
      continue;
    }
    // The line breaks around the fence stay with the plain text on either side.
    plain(buffer.length ? buffer.join("\n") + "\n" : "");
    out.push({ text: lines.slice(i, last + 1).join("\n"), keep: true });
    buffer = last < lines.length - 1 ? [""] : [];
    i = last;
  }
  plain(buffer.join("\n"));
  return out;
}

// Letters and digits bound a keyword, so those that begin or end with a sign (c++, c#, O(n)) match
// too, and a longer word (javascripts) does not.
const wordPattern = (alternatives: string[]) => new RegExp(`(?<![\\p{L}\\p{N}])(?:${alternatives.join("|")})(?![\\p{L}\\p{N}])`, "giu");

export function boldKeywords(text: string): string {
  const parts = spans(text);
  const plain = parts.filter((p) => !p.keep).map((p) => p.text).join("\n");
  const found: string[] = [];
  for (const [, keywords] of keywordCategories) {
    for (const keyword of keywords) {
      if (found.length >= MAX_KEYWORDS) break;
      const lower = keyword.toLowerCase();
      if (found.some((k) => k.toLowerCase() === lower)) continue;
      if (wordPattern([escape(keyword)]).test(plain)) found.push(keyword);
    }
  }
  if (found.length === 0) return text;
  // Longest first, so that "postgresql" wins over "postgres" and "O(log n)" over "O(n)".
  const pattern = wordPattern([...found].sort((a, b) => b.length - a.length).map(escape));
  return parts.map((p) => (p.keep ? p.text : p.text.replace(pattern, (m) => `**${m}**`))).join("");
}

const LIST_LINE = /^(?:[-*]\s|\d+\.\s)/;

// The answer's opening sentence, its list and its closing sentence. A fenced code block belongs to
// the body exactly as written: its indentation and empty lines are its content.
export function splitAnswerLayout(text: string): AnswerLayout {
  const units: Array<{ text: string; body: boolean }> = [];
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const last = fenceEnd(lines, i);
    if (last !== null) {
      units.push({ text: lines.slice(i, last + 1).join("\n"), body: true });
      i = last;
      continue;
    }
    const line = lines[i].trim();
    if (line) units.push({ text: line, body: LIST_LINE.test(line) });
  }
  const first = units.findIndex((u) => u.body);
  if (first === -1 || !units.some((u) => u.body && LIST_LINE.test(u.text))) {
    return { intro: "", body: units.map((u) => u.text).join("\n"), conclusion: "" };
  }
  const last = units.length - 1 - [...units].reverse().findIndex((u) => u.body);
  return {
    intro: units.slice(0, first).map((u) => u.text).join(" "),
    body: units.slice(first, last + 1).map((u) => u.text).join("\n"),
    conclusion: units.slice(last + 1).map((u) => u.text).join(" "),
  };
}
