import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DemoLoop, type DemoStep } from "./loop";
import { answerSections, askScript, autoNotesScript, bulletLines, keyTerms, listenPair, listenScript, manualNotesScript, visionScript } from "./scripts";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Runs a script for `ms` and gives each phase (with its mark) and the time it began.
function timeline(steps: readonly DemoStep[], lengths: Record<string, number>, ms: number) {
  const start = Date.now();
  const seen: Array<[string, number, number]> = [];
  const typedAt: Array<[number, Record<string, number>]> = [];
  const loop = new DemoLoop(steps, (key) => lengths[key] ?? 0, (s) => {
    const name = s.mark ? `${s.phase}:${s.mark}` : s.phase;
    const last = seen[seen.length - 1];
    if (!last || last[0] !== name || last[2] !== s.round) seen.push([name, Date.now() - start, s.round]);
    typedAt.push([Date.now() - start, { ...s.typed }]);
  });
  loop.start();
  vi.advanceTimersByTime(ms);
  loop.stop();
  return { seen, typedAt };
}

describe("the demos' loops", () => {
  // Typing n characters at k per 16 ms takes ceil(n / k) ticks of 16 ms, then the next phase starts.
  it.each([
    ["listen", listenScript, { question: 20, answer: 50 }, [["listening", 0], ["question", 1000], ["thinking", 1000 + 10 * 16], ["answer", 1510], ["held", 1510 + 10 * 16], ["clearing", 3670], ["listening", 4070]]],
    ["vision", visionScript, { answer: 25 }, [["analysing", 0], ["answer", 1800], ["held", 1800 + 5 * 16], ["clearing", 4080], ["analysing", 4480]]],
    ["ask", askScript, { question: 9, answer: 10 }, [["idle", 0], ["typing", 500], ["typed", 548], ["sent", 948], ["answer", 1198], ["held", 1230], ["clearing", 3630], ["idle", 4130]]],
    ["automatic notes", autoNotesScript, {}, [["listening", 0], ["stopping", 1200], ["stopping:popup", 1200 + 3680], ["moving", 5200], ["shown", 7000], ["shown:scrolling", 7700], ["clearing", 10600], ["listening", 11100]]],
    ["manual notes", manualNotesScript, {}, [["list", 0], ["opening", 1800], ["detail", 5800], ["clearing", 9000], ["list", 9500]]],
  ] as const)("%s runs its phases at their times and starts over", (_name, steps, lengths, expected) => {
    const last = expected[expected.length - 1][1];
    const { seen } = timeline(steps, lengths, last);
    expect(seen.map(([phase, at]) => [phase, at])).toEqual(expected);
    expect(seen[seen.length - 1][2]).toBe(1);
  });

  it("types a fixed number of characters at each tick and never more than the text", () => {
    const { typedAt } = timeline(listenScript, { question: 5, answer: 12 }, 1000 + 3 * 16 + 350 + 3 * 16);
    const questions = [...new Set(typedAt.map(([, t]) => t.question).filter((n) => n !== undefined))];
    const answers = [...new Set(typedAt.map(([, t]) => t.answer).filter((n) => n !== undefined))];
    expect(questions).toEqual([0, 2, 4, 5]);
    expect(answers).toEqual([0, 5, 10, 12]);
  });

  it("leaves no timer once stopped, whatever phase it was in", () => {
    for (const at of [0, 999, 1010, 1500, 3000]) {
      const loop = new DemoLoop(listenScript, () => 30, () => {});
      loop.start();
      vi.advanceTimersByTime(at);
      loop.stop();
      expect(vi.getTimerCount()).toBe(0);
    }
  });

  it("alternates the Listen demo's two question-and-answer pairs", () => {
    expect([0, 1, 2, 3].map(listenPair)).toEqual([1, 2, 1, 2]);
  });
});

describe("the demos' texts", () => {
  it.each([
    ["Intro:\n- one\n- two\nThe end.", { intro: "Intro:", bullets: ["one", "two"], conclusion: "The end." }],
    ["Intro:\n- on", { intro: "Intro:", bullets: ["on"], conclusion: "" }],
    ["Intr", { intro: "Intr", bullets: [], conclusion: "" }],
    ["", { intro: "", bullets: [], conclusion: "" }],
  ])("the Listen answer %j lays out as its sections", (text, sections) => {
    expect(answerSections(text)).toEqual(sections);
  });

  it("the Ask answer streams as bullet points", () => {
    expect(bulletLines("- a\n- b\n- c")).toEqual(["a", "b", "c"]);
    expect(bulletLines("- a\n- ")).toEqual(["a", ""]);
  });

  it("key terms are marked parts of the text, never markup", () => {
    expect(keyTerms("The **launch plan** is <b>set</b>")).toEqual([
      { text: "The ", key: false },
      { text: "launch plan", key: true },
      { text: " is <b>set</b>", key: false },
    ]);
  });
});
