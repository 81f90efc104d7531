// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { answerBlocks, codeTokens } from "./demos/code";
import en from "../../i18n/locales/en";
import { SCRAMBLE_GLYPHS, SCRAMBLE_MS, scrambleFrame, settleTimes, useScrambledText } from "./scramble";
import { CELL_PX, clipEdges, clipPolygon, columnOffsets, EDGE_SPREAD, easeInOut, overlayTop, WIPE_ROWS, wipeColumns } from "./wipe";

afterEach(cleanup);

describe("the scramble", () => {
  const glyphs = new Set(SCRAMBLE_GLYPHS);

  it("keeps blanks, shows glyphs of its set before each character settles and the real text after 0.6 s", () => {
    const text = "Petite visite avant\tvotre session.";
    const settle = settleTimes(text);
    Array.from(text).forEach((c, i) => (/\s/.test(c) ? expect(settle[i]).toBe(0) : expect(settle[i]).toBeLessThan(SCRAMBLE_MS)));
    const first = Array.from(scrambleFrame(text, settle.map((_, i) => (/\s/.test(text[i]) ? 0 : 1)), 0));
    Array.from(text).forEach((c, i) => (/\s/.test(c) ? expect(first[i]).toBe(c) : expect(glyphs.has(first[i])).toBe(true)));
    expect(scrambleFrame(text, settle, SCRAMBLE_MS)).toBe(text);
  });

  it("settles character by character at each one's own moment", () => {
    const text = "abc";
    expect(scrambleFrame(text, [100, 300, 500], 300, () => 0)).toBe("ab0");
  });

  function Shown({ text }: { text: string }) {
    return <p>{useScrambledText(text)}</p>;
  }

  it("scrambles into a new text only on a change, and every character is real within 0.6 s", () => {
    vi.useFakeTimers();
    try {
      const { container, rerender } = render(<Shown text="Get started" />);
      expect(container.textContent).toBe("Get started");
      rerender(<Shown text="Commencer ici" />);
      const during = container.textContent!;
      expect(during).toHaveLength("Commencer ici".length);
      expect(during[9]).toBe(" ");
      act(() => vi.advanceTimersByTime(SCRAMBLE_MS));
      expect(container.textContent).toBe("Commencer ici");
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the glitch wipe", () => {
  it.each([
    [0, 1],
    [10, 1],
    [21, 1],
    [22, 1],
    [33, 2],
    [1920, 87],
  ])("a window %d px wide has %d columns", (width, columns) => {
    expect(wipeColumns(width)).toBe(columns);
  });

  it("cuts the screen from above it to below it along a jagged edge", () => {
    const height = 1000;
    const offsets = columnOffsets(50);
    offsets.forEach((o) => expect(Math.abs(o)).toBeLessThanOrEqual(EDGE_SPREAD));
    expect(new Set(offsets).size).toBeGreaterThan(1);
    clipEdges(0, height, offsets).forEach((e) => expect(e).toBeLessThanOrEqual(0));
    clipEdges(1, height, offsets).forEach((e) => expect(e).toBeGreaterThanOrEqual(height));
    const half = clipEdges(0.5, height, [0, 0.1, -0.1]);
    expect(half.map(Math.round)).toEqual([500, 600, 400]);
    expect(clipPolygon(half, 300, height)).toBe("polygon(0px 500px, 100px 500px, 100px 600px, 200px 600px, 200px 400px, 300px 400px, 300px 1000px, 0px 1000px)");
  });

  it("moves its band of five rows from just above the screen to below it, easing in and out", () => {
    expect(overlayTop(0, 800)).toBe(-WIPE_ROWS * CELL_PX);
    expect(overlayTop(1, 800)).toBe(800);
    expect([0, 0.25, 0.5, 0.75, 1].map(easeInOut)).toEqual([0, 0.125, 0.5, 0.875, 1]);
  });
});

describe("the Vision answer", () => {
  it("draws as code the lines that start with function or two blanks and the closing brace", () => {
    const blocks = answerBlocks(en.tutorial.vision_demo_answer as string);
    expect(blocks.map((b) => [b.kind, b.lines.length])).toEqual([
      ["text", 1],
      ["code", 4],
      ["text", 1],
    ]);
    expect(answerBlocks("a\n }\n}\nb\nfunction f() {}").map((b) => b.kind)).toEqual(["text", "text", "code", "text", "code"]);
  });

  it.each([
    ["function countVowels(text) {", [["function", "keyword"], [" ", "plain"], ["countVowels", "call"], ["(text) {", "plain"]]],
    ["  const found = text.match(/[aeiou]/gi);", [["  ", "plain"], ["const", "keyword"], [" found = text.", "plain"], ["match", "call"], ["(", "plain"], ["/[aeiou]/gi", "string"], [");", "plain"]]],
    ["  return a / b / c;", [["  ", "plain"], ["return", "keyword"], [" a / b / c;", "plain"]]],
    ['f("x(y)")', [["f", "call"], ["(", "plain"], ['"x(y)"', "string"], [")", "plain"]]],
  ])("colours %j", (line, tokens) => {
    expect(codeTokens(line).map((t) => [t.text, t.kind])).toEqual(tokens);
  });
});
