import { describe, expect, it } from "vitest";
import { formatElapsed, listenHeightTarget, meterScales, needsResize, statusLine } from "./display";

const idle = { isStarting: false, isPaused: false, isAnswering: false, isListening: false };

describe("status line", () => {
  it.each([
    ["starting wins over all", { isStarting: true, isPaused: true, isAnswering: true, isListening: true }, "starting", "amber", true],
    ["paused wins over answering", { isPaused: true, isAnswering: true, isListening: true }, "status_paused", "amber", false],
    ["answering", { isAnswering: true, isListening: true }, "status_responding", "green", true],
    ["listening", { isListening: true }, "status_listening", "green", true],
    ["idle", {}, "status_ready", "grey", false],
  ])("%s", (_name, flags, key, colour, pulsing) => {
    expect(statusLine({ ...idle, ...flags })).toMatchObject({ key, colour, pulsing });
  });
});

describe("elapsed time", () => {
  it.each([
    [0, "00:00"],
    [75, "01:15"],
    [5999, "99:59"],
    [6000, "100:00"],
    [6061, "101:01"],
  ])("%i s reads %s", (s, text) => expect(formatElapsed(s)).toBe(text));
});

describe("level meter", () => {
  it("has 128 bars, flat at their floors when not live, whatever the level", () => {
    const flat = meterScales(1, false);
    expect(flat).toHaveLength(128);
    expect(flat[0]).toBeCloseTo(0.12 + 0.28 * Math.abs(Math.sin(1.3)));
    expect(meterScales(0, true)).toEqual(flat);
  });

  it("scales each bar by its weight, up to 1", () => {
    const level = 0.01; // intensity 3 * 0.1 = 0.3
    const s = meterScales(level, true);
    const weight1 = 0.55 + 0.45 * Math.abs(Math.sin(2.4));
    const floor1 = 0.12 + 0.28 * Math.abs(Math.sin(0.7 + 1.3));
    expect(s[1]).toBeCloseTo(Math.max(floor1, 0.3 * weight1));
    expect(Math.max(...meterScales(1, true))).toBeGreaterThan(0.99);
    expect(meterScales(1, true).every((v) => v <= 1)).toBe(true);
  });
});

describe("height fit target", () => {
  it.each([
    ["title bar, content and margin", 36, 380, 432],
    ["no title bar counts 32", null, 380, 428],
    ["never below 400", 36, 10, 400],
    ["never above 480", 36, 2000, 480],
  ] as const)("%s", (_name, bar, content, target) => expect(listenHeightTarget(bar, content)).toBe(target));

  it.each([
    [432, 427, false],
    [432, 426, true],
    [432, 437, false],
    [432, 438, true],
  ])("target %i from %i resizes: %s", (target, current, resize) => expect(needsResize(target, current)).toBe(resize));
});
