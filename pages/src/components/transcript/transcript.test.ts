import { describe, expect, it } from "vitest";
import { groupTranscript, makeTranscriptEntry, transcriptText, type TranscriptEntry } from "./transcript";

const at = (timestamp: number, text: string, source: TranscriptEntry["source"] = "user"): TranscriptEntry => ({ id: `${timestamp}`, text, source, timestamp });

describe("groupTranscript", () => {
  it.each([
    ["system, 3.5 s apart: one bubble", "system", [at(1000, "Hello"), at(4500, "there")], [["Hello there", 4500]]],
    ["system, 3.6 s apart: two bubbles", "system", [at(1000, "Hello"), at(4600, "there")], [["Hello", 1000], ["there", 4600]]],
    ["system, gap measured from the group's last segment", "system", [at(0, "a"), at(3000, "b"), at(6000, "c")], [["a b c", 6000]]],
    ["microphone, a minute apart: still one", "mic", [at(0, "a"), at(60_000, "b")], [["a b", 60_000]]],
    ["mix behaves as the microphone", "mix", [at(0, "a"), at(60_000, "b")], [["a b", 60_000]]],
    ["another source starts a bubble", "mic", [at(0, "a"), at(1, "b", "remote"), at(2, "c")], [["a", 0], ["b", 1], ["c", 2]]],
    ["joining trims", "mic", [at(0, " a "), at(1, "b ")], [["a  b", 1]]],
    ["nothing gives nothing", "system", [], []],
  ] as const)("%s", (_name, source, entries, expected) => {
    const copy = structuredClone(entries) as unknown as TranscriptEntry[];
    const groups = groupTranscript(copy, source);
    expect(groups.map((g) => [g.text, g.timestamp])).toEqual(expected);
    expect(copy).toEqual(entries);
  });
});

describe("transcript entries", () => {
  it("an id is the time, a dash and five base-36 characters; the source is the user's", () => {
    const e = makeTranscriptEntry("hi", 1_700_000_000_000);
    expect(e.id).toMatch(/^1700000000000-[0-9a-z]{5}$/);
    expect(e).toMatchObject({ text: "hi", source: "user", timestamp: 1_700_000_000_000 });
  });

  it("the note's text is one speaker line per segment", () => {
    expect(transcriptText([at(0, "Hi"), at(1, "Yo", "remote")])).toBe("USER: Hi\nREMOTE: Yo");
  });
});
