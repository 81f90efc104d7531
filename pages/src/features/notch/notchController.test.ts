import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NotchController, type NotchMessage } from "./notchController";

let shown: Array<string | null>;
let interactive: boolean[];
let notch: NotchController;

const msg = (message: string, durationMs: number, notifType = "info"): NotchMessage => ({ message, notifType, durationMs });

beforeEach(() => {
  vi.useFakeTimers();
  shown = [];
  interactive = [];
  notch = new NotchController(
    (m) => shown.push(m ? m.message : null),
    async (on) => void interactive.push(on),
  );
});
afterEach(() => vi.useRealTimers());

describe("notch notification", () => {
  it.each([
    // steps: [at ms, message or "click"]; expected shown and interactivity changes, checked at `until`.
    ["hides after its duration", [[0, msg("a", 1000)]], 999, ["a"], [true]],
    ["hides after its duration, then not again", [[0, msg("a", 1000)]], 5000, ["a", null], [true, false]],
    // A second message replaces the first and restarts the timer: it lives its own full duration.
    ["a new message replaces and restarts", [[0, msg("a", 1000)], [800, msg("b", 1000)]], 1700, ["a", "b"], [true, true]],
    ["the replacement hides on its own time", [[0, msg("a", 1000)], [800, msg("b", 1000)]], 1800, ["a", "b", null], [true, true, false]],
    ["a shorter replacement hides first", [[0, msg("a", 5000)], [100, msg("b", 200)]], 300, ["a", "b", null], [true, true, false]],
    ["a click hides at once", [[0, msg("a", 5000)], [10, "click"]], 6000, ["a", null], [true, false]],
    ["a click on nothing does nothing", [[0, "click"]], 100, [], []],
  ] as const)("%s", async (_name, steps, until, expectedShown, expectedInteractive) => {
    let now = 0;
    for (const [at, what] of steps) {
      await vi.advanceTimersByTimeAsync(at - now);
      now = at;
      if (what === "click") notch.hide();
      else notch.notify(what);
    }
    await vi.advanceTimersByTimeAsync(until - now);
    expect(shown).toEqual(expectedShown);
    expect(interactive).toEqual(expectedInteractive);
  });

  it("a failed interactivity change does not stop the message", async () => {
    const n = new NotchController((m) => shown.push(m ? m.message : null), () => Promise.reject("no notch"));
    n.notify(msg("a", 10));
    await vi.advanceTimersByTimeAsync(10);
    expect(shown).toEqual(["a", null]);
  });
});
