// The Vision demo's answer: some lines are code and draw as a code block with its own colours.
export const codeColors = {
  background: "#282a36",
  text: "#f8f8f2",
  keyword: "#ff79c6",
  string: "#f1fa8c",
  call: "#50fa7b",
} as const;

export const isCodeLine = (line: string): boolean => line.startsWith("function") || line.startsWith("  ") || line === "}";

export type AnswerBlock = { kind: "text" | "code"; lines: string[] };

// Consecutive code lines form one block; the other lines are text blocks of their own.
export function answerBlocks(text: string): AnswerBlock[] {
  const blocks: AnswerBlock[] = [];
  for (const line of text.split("\n")) {
    const kind = isCodeLine(line) ? "code" : "text";
    const last = blocks[blocks.length - 1];
    if (last && last.kind === "code" && kind === "code") last.lines.push(line);
    else blocks.push({ kind, lines: [line] });
  }
  return blocks;
}

export type CodeToken = { text: string; kind: "plain" | "keyword" | "string" | "call" };

const KEYWORDS = new Set(["function", "const", "return"]);
// Quoted strings, a regular expression where an operand may start, words, and anything else.
const TOKEN = /("(?:[^"\\]|\\.)*"?|'(?:[^'\\]|\\.)*'?|`(?:[^`\\]|\\.)*`?)|(\/(?:[^/\\\n]|\\.)+\/[dgimsuy]*)|([A-Za-z_$][\w$]*)|(\s+|.)/g;

export function codeTokens(line: string): CodeToken[] {
  const tokens: CodeToken[] = [];
  let previous = "";
  for (const m of line.matchAll(TOKEN)) {
    const [all, quoted, regex, word] = m;
    const after = line.slice((m.index ?? 0) + all.length);
    if (quoted) tokens.push({ text: all, kind: "string" });
    else if (regex && /(^|[(,=:[!&|?{};])\s*$/.test(previous)) tokens.push({ text: all, kind: "string" });
    else if (regex) {
      // A division: take the slash alone and read on after it.
      tokens.push({ text: "/", kind: "plain" });
      tokens.push(...codeTokens(all.slice(1)));
    } else if (word && KEYWORDS.has(word)) tokens.push({ text: all, kind: "keyword" });
    else if (word && /^\s*\(/.test(after)) tokens.push({ text: all, kind: "call" });
    else tokens.push({ text: all, kind: "plain" });
    previous += all;
  }
  // Neighbouring plain pieces read as one.
  return tokens.reduce<CodeToken[]>((out, t) => {
    const last = out[out.length - 1];
    if (last && last.kind === "plain" && t.kind === "plain") last.text += t.text;
    else out.push({ ...t });
    return out;
  }, []);
}
