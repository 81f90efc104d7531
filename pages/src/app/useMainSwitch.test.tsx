// @vitest-environment jsdom
import { act, cleanup, render, waitFor } from "@testing-library/react";
import { useLayoutEffect, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import type { OnboardingStep } from "../features/onboarding/steps";
import { useMainSwitch } from "./useMainSwitch";

let backend: MockBackend;
let setStep: (s: OnboardingStep) => void;
let restarts = 0;

const screen = { name: "HDMI-1", position: { x: 1920, y: 0 }, size: { width: 2560, height: 1440 }, scaleFactor: 1, workArea: { position: { x: 1920, y: 0 }, size: { width: 2560, height: 1400 } } };
const windowCommands = /^plugin:window\||^(open|close)_(auth|permissions|update)_window$/;

function Bar({ painted }: { painted: () => void }) {
  useLayoutEffect(() => painted(), [painted]);
  return null;
}
function MainWindow({ start }: { start: OnboardingStep }) {
  const [step, set] = useState(start);
  setStep = set;
  const main = useMainSwitch(true, { step, restart: () => (restarts++, set("loading")) });
  return main.showBar ? <Bar painted={main.painted} /> : null;
}

// The main window's calls since `from`, each as its command and, when it has them, its arguments.
const sent = (from = 0) =>
  backend.calls
    .slice(from)
    .filter((c) => windowCommands.test(c.command))
    .map((c) => (c.args && Object.keys(c.args).length ? [c.command, c.args] : c.command));

const fullScreen = ["plugin:window|current_monitor", ["plugin:window|set_size", { width: 2560, height: 1440, physical: true }], ["plugin:window|set_position", { x: 1920, y: 0, physical: true }]];
const bar = ["plugin:window|hide", ["plugin:window|set_size", { width: 420, height: 58 }], "plugin:window|center", "plugin:window|show"];

beforeEach(() => {
  backend = new MockBackend();
  backend.install("main");
  restarts = 0;
  backend.reply("plugin:window|current_monitor", screen).reply("plugin:window|primary_monitor", screen);
  for (const op of ["hide", "show", "center", "set_size", "set_position"]) backend.reply(`plugin:window|${op}`, null);
  for (const d of ["auth", "permissions", "update"]) backend.reply(`open_${d}_window`, null).reply(`close_${d}_window`, null);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// Renders the first step and moves through the others; a start at "loading" first lets the screen's
// size arrive (unless `held`), and a walk that ends at "done" waits for the window to be shown.
async function walk(steps: OnboardingStep[], held = false) {
  render(<MainWindow start={steps[0]} />);
  if (steps[0] === "loading" && !held) await waitFor(() => expect(backend.callsOf("plugin:window|set_position")).toHaveLength(1));
  for (const s of steps.slice(1)) await act(async () => setStep(s));
  if (steps.at(-1) === "done") await waitFor(() => expect(backend.callsOf("plugin:window|show")).toHaveLength(1));
}

describe("the main window through the onboarding", () => {
  it.each<[string, OnboardingStep[], unknown[]]>([
    ["first run", ["loading", "tutorial", "auth", "permissions", "update", "done"], [
      ...fullScreen,
      "plugin:window|hide", "open_auth_window",
      "close_auth_window", "plugin:window|hide", "open_permissions_window",
      "close_permissions_window", "plugin:window|hide", "open_update_window",
      "close_update_window", ...bar,
    ]],
    ["signed in with every permission", ["loading", "update", "done"], [...fullScreen, "plugin:window|hide", "open_update_window", "close_update_window", ...bar]],
    ["straight to the bar", ["done"], bar],
  ])("%s", async (_name, steps, calls) => {
    await walk(steps);
    expect(sent()).toEqual(calls);
  });

  it("does not size the window to the screen once the onboarding is past the tutorial", async () => {
    let answer!: (m: unknown) => void;
    backend.reply("plugin:window|current_monitor", () => new Promise((r) => (answer = r)));
    await walk(["loading", "auth"], true);
    await act(async () => answer(screen));
    expect(sent()).toEqual(["plugin:window|current_monitor", "plugin:window|hide", "open_auth_window"]);
  });

  it("asks again for the window's monitor, then takes the primary one", async () => {
    vi.useFakeTimers();
    backend.reply("plugin:window|current_monitor", null);
    render(<MainWindow start="loading" />);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    const s = sent();
    expect(s.filter((c) => c === "plugin:window|current_monitor")).toHaveLength(10);
    expect(s.slice(10)).toEqual(["plugin:window|primary_monitor", ...fullScreen.slice(1)]);
  });

  it("a failed dialog or window call is logged and the onboarding goes on", async () => {
    backend.fail("open_permissions_window", "no window").fail("plugin:window|hide", "gone");
    await walk(["permissions", "done"]);
    expect(sent()).toEqual(["plugin:window|hide", "open_permissions_window", "close_permissions_window", ...bar]);
  });
});

describe("back to the onboarding", () => {
  it("the tutorial asked again fills the screen and starts the onboarding over", async () => {
    await walk(["done"]);
    const from = backend.calls.length;
    await act(async () => {
      await backend.window("panel").invoke("plugin:event|emit_to", { target: "main", event: "tutorial:restart", payload: null });
    });
    await act(async () => setStep("tutorial"));
    await waitFor(() => expect(sent(from)).toEqual(fullScreen));
    expect(restarts).toBe(1);
  });

  it("a sign-out starts the onboarding over, which then shows the sign-in dialog", async () => {
    await walk(["done"]);
    const from = backend.calls.length;
    await act(async () => backend.emit("auth:signed-out"));
    expect(restarts).toBe(1);
    await act(async () => setStep("auth"));
    expect(sent(from)).toEqual(["plugin:window|hide", "open_auth_window"]);
  });
});
