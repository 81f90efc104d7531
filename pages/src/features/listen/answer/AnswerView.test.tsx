// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { loadLanguage } from "../../../i18n/translate";
import { useSettingsStore } from "../../../stores/settingsStore";
import { AnswerView, type AnswerViewProps } from "./AnswerView";

beforeAll(async () => {
  await loadLanguage("en");
  useSettingsStore.setState({ appLanguage: "en" });
});
afterEach(cleanup);

const base: AnswerViewProps = { question: "", answer: "", isStreaming: false, translationEnabled: false, targetLanguageName: "English", onTranslationOff: () => {} };

// What one column shows, in reading order.
function read(el: HTMLElement) {
  return {
    question: el.querySelector("[data-testid=answer-question]")?.textContent ?? null,
    chips: [...el.querySelectorAll(".answer-chip")].map((c) => c.textContent),
    dividers: el.querySelectorAll(".answer-divider").length,
    parts: [...el.querySelectorAll(".response")].map((r) => r.textContent?.trim()),
    bold: [...el.querySelectorAll(".response strong")].map((s) => s.textContent),
    generating: [...el.querySelectorAll(".answer-generating")].length,
    cursor: el.querySelector("[data-testid=answer-cursor]") !== null,
  };
}

const shown = { question: "Question: Why Redis?", chips: [], dividers: 0, parts: [], bold: [], generating: 0, cursor: false };

describe("single layout", () => {
  it.each([
    ["no question shows nothing", { answer: "Some text", isStreaming: true }, null],
    ["an empty answer, not streaming: the question alone", { question: "Why Redis?" }, shown],
    ["an empty answer while streaming: the waiting text and the cursor", { question: "Why Redis?", isStreaming: true }, { ...shown, generating: 1, cursor: true }],
    [
      "intro, list and conclusion, each under its chip, with bolded keywords",
      { question: "Why Redis?", answer: "It is fast.\n- in memory with Redis\n- simple SQL-free API\nSo I pick it.", isStreaming: true },
      {
        ...shown,
        chips: ["Introduction", "Content", "Conclusion"],
        dividers: 2,
        parts: ["It is fast.", "in memory with Redis\nsimple SQL-free API", "So I pick it."],
        bold: ["Redis", "SQL"],
        cursor: true,
      },
    ],
    [
      "an answer without a list is all content",
      { question: "Why Redis?", answer: "Because it is fast." },
      { ...shown, chips: ["Content"], dividers: 1, parts: ["Because it is fast."] },
    ],
    [
      "the ANSWER section of a marked answer",
      { question: "Why Redis?", answer: "QUESTION: why\nANSWER: Speed." },
      { ...shown, chips: ["Content"], dividers: 1, parts: ["Speed."] },
    ],
  ])("%s", (_, props, expected) => {
    const { container } = render(<AnswerView {...base} {...props} />);
    if (expected === null) expect(container.innerHTML).toBe("");
    else expect(read(screen.getByTestId("answer-single"))).toEqual(expected);
  });
});

const marked = "[ORIGINAL_QUESTION]\nPourquoi Redis ?\n[ORIGINAL_ANSWER]\nC'est rapide.\n[TRANSLATED_QUESTION]\nWhy Redis?\n[TRANSLATED_ANSWER]\nIt is fast.";

describe("translation layout", () => {
  it.each([
    [
      "four sections fill both columns",
      { answer: marked },
      { ...shown, question: "Question: Pourquoi Redis ?", chips: ["Content"], dividers: 1, parts: ["C'est rapide."] },
      { ...shown, question: "Question: Why Redis?", chips: ["Content"], dividers: 1, parts: ["It is fast."] },
    ],
    [
      "the older two markers fill the answers; the left question falls back to the question",
      { answer: "[ORIGINAL]\nBonjour\n[TRANSLATION]\nHello" },
      { ...shown, chips: ["Content"], dividers: 1, parts: ["Bonjour"] },
      { ...shown, question: "Question: ", chips: ["Content"], dividers: 1, parts: ["Hello"] },
    ],
    [
      "an unmarked answer while streaming: both columns wait, the left never shows the unmarked text",
      { answer: "Redis is fast", isStreaming: true },
      { ...shown, generating: 1, cursor: true },
      { ...shown, question: null, generating: 2, cursor: true },
    ],
    ["an unmarked answer when done: nothing under the questions", { answer: "Redis is fast" }, shown, { ...shown, question: "Question: " }],
    [
      "a stream that has only reached the question waits in the answer, never showing the question there",
      { answer: "[ORIGINAL_QUESTION]\nPourquoi Redis ?\n[ORIGINAL_ANS", isStreaming: true },
      { ...shown, question: "Question: Pourquoi Redis ?\n[ORIGINAL_ANS", generating: 1, cursor: true },
      { ...shown, question: null, generating: 2, cursor: true },
    ],
  ])("%s", (_, props, left, right) => {
    render(<AnswerView {...base} question="Why Redis?" translationEnabled {...props} />);
    expect(read(screen.getByTestId("answer-original"))).toEqual(left);
    expect(read(screen.getByTestId("answer-translated"))).toEqual(right);
  });

  it.each([
    ["English", "Translation - English"],
    [null, "Translation - Select a language"],
  ])("titles the translation with its language (%s) and its close button turns translation off", (name, title) => {
    const off = vi.fn();
    render(<AnswerView {...base} question="q" answer={marked} translationEnabled targetLanguageName={name} onTranslationOff={off} />);
    const column = screen.getByTestId("answer-translated");
    expect(column.querySelector(".answer-column-title")?.textContent).toBe(title);
    expect(within(screen.getByTestId("answer-original")).getByText("Original")).toBeTruthy();
    fireEvent.click(within(column).getByRole("button", { name: "Translation OFF" }));
    expect(off).toHaveBeenCalledTimes(1);
  });
});

// Answers as the model streams them: the final DOM must not depend on how the text arrived.
const streamedAnswers: Array<[string, Partial<AnswerViewProps>]> = [
  ["plain", { answer: "A plain answer in one paragraph.\nIt goes on over a second line about Python and Redis." }],
  ["a list", { answer: "- first point with **bold**\n- second about React\n- third with `code`" }],
  ["a list between paragraphs", { answer: "Here is my view.\n\n- one\n- two\nplain between\n- three\n\nThat is all." }],
  ["a fence", { answer: "Like this:\n```ts\nconst rate = limit(10);\n\nreturn rate;\n```\nDone." }],
  ["keywords", { answer: "Use a hash table or a binary search; in SQL, an index. Java or Kotlin both work, and O(log n) is fine." }],
  [
    "the four section markers",
    {
      translationEnabled: true,
      answer: "[ORIGINAL_QUESTION]\nWhy Redis?\n[ORIGINAL_ANSWER]\n- fast\n- simple\n[TRANSLATED_QUESTION]\nPourquoi Redis ?\n[TRANSLATED_ANSWER]\n- rapide\n- simple",
    },
  ],
  ["the two older markers", { translationEnabled: true, answer: "**ORIGINAL:** It is fast.\n**TRANSLATION:** C'est rapide." }],
];

// The markup with each element's attributes in one order: an element kept across renders may hold
// them in another order than a new one, which is no difference.
function canonical(root: HTMLElement): string {
  const copy = root.cloneNode(true) as HTMLElement;
  for (const el of copy.querySelectorAll("*")) {
    const attrs = [...el.attributes].map((a) => [a.name, a.value] as const).sort(([a], [b]) => a.localeCompare(b));
    attrs.forEach(([name]) => el.removeAttribute(name));
    attrs.forEach(([name, value]) => el.setAttribute(name, value));
  }
  return copy.innerHTML;
}

describe("streamed and at once", () => {
  it.each(streamedAnswers)("%s: the same DOM either way", (_, props) => {
    const full = { ...base, question: "Why Redis?", ...props } as AnswerViewProps;
    const once = render(<AnswerView {...full} />);
    const expected = canonical(once.container);
    once.unmount();
    const streamed = render(<AnswerView {...full} answer="" isStreaming />);
    for (let at = 1; at <= full.answer.length; at += 2) streamed.rerender(<AnswerView {...full} answer={full.answer.slice(0, at)} isStreaming />);
    streamed.rerender(<AnswerView {...full} />);
    expect(canonical(streamed.container)).toBe(expected);
  });
});
