// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { AudioSourceNormaliser, audioSourceOverride, chooseMode, modeOf, OVERRIDE_KEY, parseOverride } from "./audioSource";

let backend: MockBackend;
beforeEach(() => {
  backend = new MockBackend();
  backend.install("listen");
  backend.reply("update_listen_context", null);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("audio-source override", () => {
  it.each([
    ["system", "system"],
    [" MIC ", "mic"],
    ["Mix\n", "mix"],
    ["speakers", null],
    ["", null],
    [null, null],
    [3, null],
  ])("%j is %j", (value, expected) => expect(parseOverride(value)).toBe(expected));

  it("the build-time switch wins over the stored one; an unknown build value leaves the stored one", () => {
    localStorage.setItem(OVERRIDE_KEY, "mix");
    expect(audioSourceOverride("system")).toBe("system");
    expect(audioSourceOverride("loud")).toBe("mix");
    expect(audioSourceOverride(undefined)).toBe("mix");
    localStorage.setItem(OVERRIDE_KEY, "bogus");
    expect(audioSourceOverride(undefined)).toBeNull();
  });
});

describe("detection mode", () => {
  it.each([
    ["system", "interview"],
    ["mic", "free"],
    ["mix", "free"],
  ])("stored %s shows %s", (source, mode) => expect(modeOf(source)).toBe(mode));

  it.each([
    ["interview", "system", "interview"],
    ["free", "mic", "general"],
  ] as const)("choosing %s stores %s and then sets the context mode %s", async (mode, source, contextMode) => {
    const set = vi.fn(async () => true);
    await chooseMode(mode, set);
    expect(set).toHaveBeenCalledWith(source);
    expect(backend.callsOf("update_listen_context")).toEqual([{ context: { mode: contextMode } }]);
  });

  it("a refused choice leaves the context alone; a failed context sync is only logged", async () => {
    expect(await chooseMode("interview", async () => false)).toBe(false);
    expect(backend.callsOf("update_listen_context")).toEqual([]);
    backend.fail("update_listen_context", "boom");
    expect(await chooseMode("interview", async () => true)).toBe(true);
  });
});

describe("audio-source normalisation", () => {
  it.each([
    ["an override different from the stored source", "system", "mic", ["system"]],
    ["an override equal to it", "mic", "mic", []],
    ["a stored mix without override", null, "mix", ["mic"]],
    ["a stored system without override stays (the back end captures it)", null, "system", []],
    ["a stored mix under an override of mix stays", "mix", "mix", []],
  ] as const)("%s", async (_name, override, stored, calls) => {
    const set = vi.fn(async () => true);
    const n = new AudioSourceNormaliser(override);
    await n.check(stored, set);
    expect(set.mock.calls.map((c) => (c as unknown[])[0])).toEqual(calls);
  });

  it("happens once per page life, and is tried again after a refusal", async () => {
    const answers = [false, true];
    const set = vi.fn(async () => answers.shift() ?? true);
    const n = new AudioSourceNormaliser("system");
    await n.check("mic", set);
    // The store's undo of the refused change puts "mic" back: no retry for that.
    await n.check("mic", set);
    expect(set).toHaveBeenCalledTimes(1);
    await n.check("mix", set);
    expect(set).toHaveBeenCalledTimes(2);
    await n.check("mic", set);
    expect(set).toHaveBeenCalledTimes(2);
  });

  it("nothing to do counts as done", async () => {
    const set = vi.fn(async () => true);
    const n = new AudioSourceNormaliser(null);
    await n.check("mic", set);
    await n.check("mix", set);
    expect(set).not.toHaveBeenCalled();
  });
});
