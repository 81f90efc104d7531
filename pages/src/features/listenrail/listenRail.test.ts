import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ListenRail, RECT_RETRY_MS, validRect, type RailContent, type RailDeps, type TargetContent } from "./listenRail";

const rects: Record<TargetContent, { x: number; y: number; width: number; height: number }> = {
  compact: { x: 342, y: 385, width: 48, height: 230 },
  transcript: { x: 70, y: 300, width: 320, height: 400 },
  translate: { x: 70, y: 300, width: 320, height: 400 },
  history: { x: 30, y: 300, width: 360, height: 400 },
  context: { x: 400, y: 300, width: 600, height: 420 },
};

// The rail's shell: each animation stays open until the test ends it, so the order of the chain shows.
function setup({ rect = (c: TargetContent): unknown => rects[c], holdAnimations = false } = {}) {
  const log: string[] = [];
  const open: Array<() => void> = [];
  const visibility: boolean[] = [];
  const deps: RailDeps = {
    targetRect: vi.fn(async (c: TargetContent) => rect(c)),
    animate: vi.fn((width: number, height: number, o) => {
      log.push(`start ${width}x${height} ${o.ease} ${o.maxFps} @${o.targetPosition?.x},${o.targetPosition?.y}`);
      if (!holdAnimations) return Promise.resolve().then(() => void log.push("end"));
      return new Promise<void>((resolve) => open.push(() => (log.push("end"), resolve())));
    }),
    setSize: vi.fn(async (w: number, h: number) => void log.push(`size ${w}x${h}`)),
    setPosition: vi.fn(async (x: number, y: number) => void log.push(`position ${x},${y}`)),
    sendContextVisibility: vi.fn(async (v: boolean) => void visibility.push(v)),
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  };
  const rail = new ListenRail(deps);
  const finishNext = async () => {
    await vi.waitFor(() => expect(open.length).toBeGreaterThan(0));
    open.shift()!();
  };
  return { rail, deps, log, visibility, finishNext };
}

beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the rail's buttons", () => {
  it.each<[string, RailContent[], RailContent]>([
    ["one click opens", ["transcript"], "transcript"],
    ["a second click on the same closes", ["transcript", "transcript"], "none"],
    ["another content replaces", ["transcript", "history"], "history"],
    ["Listen returns to the buttons", ["translate", "none"], "none"],
    ["Listen when compact stays compact", ["none"], "none"],
    ["context then translate then translate", ["context", "translate", "translate"], "none"],
  ])("%s", async (_, clicks, want) => {
    const { rail } = setup();
    for (const c of clicks) rail.choose(c);
    expect(rail.state.expandedContent).toBe(want);
    await rail.settled();
    expect(rail.state.layoutExpanded).toBe(want !== "none");
    expect(rail.state.contentVisible).toBe(want !== "none");
  });

  it("only History keeps the read-only conversation open", () => {
    const { rail } = setup();
    const c = { id: "c", title: "t", type: "listen", createdAt: 0, updatedAt: 0, messages: [], metadata: { totalTokens: 0, pinned: false } };
    rail.choose("history");
    rail.openHistoryConversation(c);
    rail.choose("history");
    rail.choose("history");
    expect(rail.state.historyConversation).toBe(c);
    rail.choose("transcript");
    expect(rail.state.historyConversation).toBeNull();
  });

  it("while listening the Context button and the Listen page's request do nothing; an open panel stays", async () => {
    const { rail } = setup();
    rail.onRailState({ isListening: true, translationEnabled: false, translateTargetLanguage: null });
    rail.choose("context");
    rail.openContent("context");
    expect(rail.state.expandedContent).toBe("none");

    rail.onRailState({ isListening: false });
    rail.openContent("transcript");
    rail.openContent(undefined);
    expect(rail.state.expandedContent).toBe("none");
    rail.openContent("context");
    rail.openContent("context");
    expect(rail.state.expandedContent).toBe("context");
    rail.onRailState({ isListening: true });
    await rail.settled();
    expect(rail.state).toMatchObject({ expandedContent: "context", contentVisible: true, isListening: true });
  });
});

describe("the transitions", () => {
  it("a fast series of clicks runs in order, each animation finished before the next starts", async () => {
    const { rail, log, finishNext } = setup({ holdAnimations: true });
    rail.choose("transcript");
    rail.choose("history");
    rail.choose("history");
    // The choice shows at once; the panel waits for the grow animation.
    expect(rail.state.expandedContent).toBe("none");
    await vi.waitFor(() => expect(log).toHaveLength(1));
    expect(rail.state).toMatchObject({ layoutExpanded: true, shownContent: "transcript", contentVisible: false });
    await finishNext();
    await vi.waitFor(() => expect(log).toHaveLength(3));
    expect(rail.state).toMatchObject({ layoutExpanded: true, shownContent: "history", contentVisible: false });
    await finishNext();
    await finishNext();
    await rail.settled();
    expect(log).toEqual([
      "start 320x400 power3.out 60 @70,300",
      "end",
      "start 360x400 power3.out 60 @30,300",
      "end",
      "start 48x230 power3.in 60 @342,385",
      "end",
    ]);
    expect(rail.state).toMatchObject({ expandedContent: "none", layoutExpanded: false, contentVisible: false });
  });

  it("the collapse keeps the wide layout until the window has shrunk", async () => {
    const { rail, finishNext } = setup({ holdAnimations: true });
    rail.choose("translate");
    await finishNext();
    rail.choose("translate");
    await vi.waitFor(() => expect(rail.state.contentVisible).toBe(false));
    expect(rail.state.layoutExpanded).toBe(true);
    await finishNext();
    await rail.settled();
    expect(rail.state.layoutExpanded).toBe(false);
  });

  it("a missing rectangle is asked once more after 120 ms, then the rail rolls back to compact", async () => {
    vi.useFakeTimers();
    let answers: unknown[] = [null, rects.transcript];
    const { rail, deps } = setup({ rect: () => answers.shift() ?? null });
    rail.choose("transcript");
    await vi.advanceTimersByTimeAsync(RECT_RETRY_MS - 1);
    expect(deps.targetRect).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await rail.settled();
    expect(deps.targetRect).toHaveBeenCalledTimes(2);
    expect(rail.state).toMatchObject({ expandedContent: "transcript", contentVisible: true });

    answers = [null, null];
    rail.choose("history");
    await vi.advanceTimersByTimeAsync(RECT_RETRY_MS);
    await rail.settled();
    expect(rail.state).toMatchObject({ expandedContent: "none", layoutExpanded: false, contentVisible: false });
    expect(deps.animate).toHaveBeenCalledTimes(1);
    expect(console.error).toHaveBeenCalled();
    // The next choice starts from the content before the failed one.
    answers = [rects.history];
    rail.choose("history");
    await rail.settled();
    expect(rail.state).toMatchObject({ expandedContent: "history", contentVisible: true });
  });

  it.each([
    ["null", null],
    ["not an object", "rect"],
    ["a missing value", { x: 1, y: 2, width: 3 }],
    ["a text value", { x: "1", y: 2, width: 3, height: 4 }],
    ["infinity", { x: Infinity, y: 2, width: 3, height: 4 }],
    ["NaN", { x: 1, y: NaN, width: 3, height: 4 }],
    ["a width under 1", { x: 1, y: 2, width: 0.5, height: 4 }],
    ["a negative height", { x: 1, y: 2, width: 3, height: -4 }],
  ])("a rectangle with %s counts as none", (_, value) => {
    expect(validRect(value)).toBeNull();
  });

  it("a rectangle with negative coordinates is a place on another screen", () => {
    expect(validRect({ x: -1200, y: -5, width: 1, height: 1 })).toEqual({ x: -1200, y: -5, width: 1, height: 1 });
  });

  it("a rejected rectangle counts as none", async () => {
    vi.useFakeTimers();
    const { rail } = setup({
      rect: () => {
        throw "no listen window";
      },
    });
    rail.choose("context");
    await vi.advanceTimersByTimeAsync(RECT_RETRY_MS);
    await rail.settled();
    expect(rail.state.expandedContent).toBe("none");
  });
});

describe("following the Listen window", () => {
  it.each<[RailContent, TargetContent]>([
    ["none", "compact"],
    ["history", "history"],
  ])("with %s the rail takes the %s frame: size, then position, at once", async (content, target) => {
    const { rail, deps, log } = setup();
    if (content !== "none") rail.choose(content);
    await rail.settled();
    log.length = 0;
    await rail.follow();
    expect(deps.targetRect).toHaveBeenLastCalledWith(target);
    expect(log).toEqual([`size ${rects[target].width}x${rects[target].height}`, `position ${rects[target].x},${rects[target].y}`]);
  });

  it("without a frame nothing moves", async () => {
    const { rail, log } = setup({ rect: () => null });
    await rail.follow();
    expect(log).toEqual([]);
  });
});

describe("the context panel's visibility", () => {
  it("is true exactly while the context is chosen, sent on each change, and false when the rail goes", async () => {
    const { rail, visibility } = setup();
    rail.choose("transcript");
    rail.choose("context");
    rail.choose("history");
    rail.choose("context");
    rail.choose("context");
    expect(visibility).toEqual([true, false, true, false]);
    rail.choose("context");
    await rail.settled();
    rail.dispose();
    expect(visibility).toEqual([true, false, true, false, true, false]);
  });

  it("a rolled-back context opening tells the Listen window it is uncovered again", async () => {
    vi.useFakeTimers();
    const { rail, visibility } = setup({ rect: () => null });
    rail.choose("context");
    await vi.advanceTimersByTimeAsync(RECT_RETRY_MS);
    await rail.settled();
    expect(visibility).toEqual([true, false]);
  });
});

describe("the rail's copies of the Listen state and transcript", () => {
  it("copies the three fields and ignores values of the wrong type", () => {
    const { rail } = setup();
    rail.onRailState({ isListening: true, translationEnabled: true, translateTargetLanguage: "de" });
    rail.onRailState({ isListening: "no", translationEnabled: 1, translateTargetLanguage: 5 });
    rail.onRailState(null);
    expect(rail.state).toMatchObject({ isListening: true, translationEnabled: true, translateTargetLanguage: "de" });
    rail.onRailState({ isListening: false, translationEnabled: false, translateTargetLanguage: null });
    expect(rail.state).toMatchObject({ isListening: false, translationEnabled: false, translateTargetLanguage: null });
  });

  it("appends each final text as the user's, and empties on a new session", () => {
    const { rail } = setup();
    for (const p of [{ text: "Hello" }, { text: "  " }, { text: 3 }, null, { text: "there" }]) rail.onTranscriptFinal(p);
    expect(rail.state.transcript.map((e) => [e.text, e.source])).toEqual([
      ["Hello", "user"],
      ["there", "user"],
    ]);
    rail.onConnected();
    expect(rail.state.transcript).toEqual([]);
  });
});
