import type { DemoStep } from "./loop";

const TYPE_EVERY_MS = 16;

export const listenScript: readonly DemoStep[] = [
  { phase: "listening", ms: 1000 },
  { phase: "question", type: "question", per: 2, every: TYPE_EVERY_MS },
  { phase: "thinking", ms: 350 },
  { phase: "answer", type: "answer", per: 5, every: TYPE_EVERY_MS },
  { phase: "held", ms: 2000 },
  { phase: "clearing", ms: 400 },
];

export const visionScript: readonly DemoStep[] = [
  { phase: "analysing", ms: 1800 },
  { phase: "answer", type: "answer", per: 5, every: TYPE_EVERY_MS },
  { phase: "held", ms: 2200 },
  { phase: "clearing", ms: 400 },
];

export const askScript: readonly DemoStep[] = [
  { phase: "idle", ms: 500 },
  { phase: "typing", type: "question", per: 3, every: TYPE_EVERY_MS },
  { phase: "typed", ms: 400 },
  { phase: "sent", ms: 250 },
  { phase: "answer", type: "answer", per: 5, every: TYPE_EVERY_MS },
  { phase: "held", ms: 2400 },
  { phase: "clearing", ms: 500 },
];

// The pop-up shows for the last 8 % of the stopping phase; the note scrolls after 0.7 s of showing.
export const STOPPING_MS = 4000;
export const POPUP_AT = 0.92;
export const SCROLL_AFTER_MS = 700;
export const SCROLL_MS = 1800;
export const autoNotesScript: readonly DemoStep[] = [
  { phase: "listening", ms: 1200 },
  { phase: "stopping", ms: Math.round(STOPPING_MS * POPUP_AT) },
  { phase: "stopping", mark: "popup", ms: STOPPING_MS - Math.round(STOPPING_MS * POPUP_AT) },
  { phase: "moving", ms: 1800 },
  { phase: "shown", ms: SCROLL_AFTER_MS },
  { phase: "shown", mark: "scrolling", ms: 3600 - SCROLL_AFTER_MS },
  { phase: "clearing", ms: 500 },
];

export const manualNotesScript: readonly DemoStep[] = [
  { phase: "list", ms: 1800 },
  { phase: "opening", ms: 4000 },
  { phase: "detail", ms: 3200 },
  { phase: "clearing", ms: 500 },
];

// The Listen demo's two question-and-answer pairs, one per round in turn.
export const listenPair = (round: number): 1 | 2 => (round % 2 === 0 ? 1 : 2);

export interface AnswerSections {
  intro: string;
  bullets: string[];
  conclusion: string;
}

// A demo answer as the Listen window lays it out: its first line the introduction, the lines that
// start with "- " the content, the lines after them the conclusion. Works on a partly typed answer.
export function answerSections(text: string): AnswerSections {
  const lines = text.split("\n");
  const intro = lines.shift() ?? "";
  const bullets: string[] = [];
  const rest: string[] = [];
  for (const line of lines) {
    if (rest.length === 0 && line.startsWith("- ")) bullets.push(line.slice(2));
    else if (line.trim()) rest.push(line);
  }
  return { intro, bullets, conclusion: rest.join(" ") };
}

// A bullet list as the Ask demo streams it: the lines that start with "- ", or the whole text.
export const bulletLines = (text: string): string[] =>
  text
    .split("\n")
    .filter((l) => l.trim())
    .map((l) => (l.startsWith("- ") ? l.slice(2) : l));

export type TermPart = { text: string; key: boolean };

// The demo notes mark their key terms with double asterisks; they show highlighted, as text.
export function keyTerms(text: string): TermPart[] {
  const parts: TermPart[] = [];
  text.split("**").forEach((piece, i) => {
    if (piece) parts.push({ text: piece, key: i % 2 === 1 });
  });
  return parts;
}
