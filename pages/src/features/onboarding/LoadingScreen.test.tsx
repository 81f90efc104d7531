// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { lazy, type ComponentType } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { setAnalyticsClient } from "../../lib/analytics";
import { SETTINGS_KEY, defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { LoadingScreen, UPDATE_GUARD_MS, useOnboardingMachine, type OnboardingMachine } from "./LoadingScreen";
import { permissionsAllowContinuing, usePermissionsPoll, type PermissionState } from "./usePermissionsPoll";

let backend: MockBackend;
let events: Array<[string, Record<string, unknown>]>;
let seen: boolean | "fail";
let perms: { screen: string; accessibility: string; platform: string };
let microphone: string;

// Lets every pending answer of the mock back end come in.
async function flush() {
  for (let i = 0; i < 8; i++) await act(() => vi.advanceTimersByTimeAsync(0));
}
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const signedIn = { isAuthenticated: true, isLoading: false };
const signedOut = { isAuthenticated: false, isLoading: false };
const send = (event: string) => act(() => backend.emit(event, null, "main"));

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  backend = new MockBackend();
  backend.install("main");
  seen = true;
  perms = { screen: "granted", accessibility: "granted", platform: "linux" };
  microphone = "granted";
  backend
    .reply("get_settings", () => (seen === "fail" ? Promise.reject("unreadable") : { hasSeenTutorial: seen }))
    .reply("save_settings", null)
    .reply("get_permissions_status", () => perms)
    .reply("get_microphone_status", () => microphone);
  events = [];
  setAnalyticsClient({ capture: async (e, p) => void events.push([e, p]), captureException: async () => {}, reset: () => {} });
  useSettingsStore.setState({ ...defaultSettings });
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  setAnalyticsClient(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function start(auth: { isAuthenticated: boolean; isLoading: boolean }) {
  const hook = renderHook(({ a }) => useOnboardingMachine(a), { initialProps: { a: auth } });
  await advance(0);
  await flush();
  return hook;
}

describe("the step machine from loading", () => {
  it.each([
    ["a first run goes to the tutorial", false, signedIn, "granted", "tutorial"],
    ["signed out goes to sign-in", true, signedOut, "granted", "auth"],
    ["no microphone goes to permissions", true, signedIn, "device-not-found", "permissions"],
    ["all set goes to the update check", true, signedIn, "granted", "update"],
    ["unreadable settings go to the update check", "fail", signedOut, "denied", "update"],
  ] as const)("%s", async (_what, hasSeen, auth, mic, step) => {
    seen = hasSeen;
    microphone = mic;
    const { result } = await start(auth);
    expect(result.current.step).toBe(step);
    expect(events).toEqual([["onboarding.step_reached", { step }]]);
  });

  it("waits while the sign-in state is loading", async () => {
    const { result, rerender } = await start({ isAuthenticated: false, isLoading: true });
    expect(result.current.step).toBe("loading");
    expect(backend.callsOf("get_settings")).toHaveLength(0);
    rerender({ a: signedIn });
    await advance(0);
    await flush();
    expect(result.current.step).toBe("update");
  });
});

describe("the later steps", () => {
  it("leaves sign-in once signed in: to permissions when one is missing, else to the update", async () => {
    microphone = "denied";
    const { result, rerender } = await start(signedOut);
    expect(result.current.step).toBe("auth");
    rerender({ a: signedIn });
    await flush();
    expect(result.current.step).toBe("permissions");
  });

  it("polls every 1.5 s on the permissions step only, and goes on when the permissions page says so", async () => {
    microphone = "denied";
    const { result } = await start(signedIn);
    expect(result.current.step).toBe("permissions");
    const before = backend.callsOf("get_permissions_status").length;
    await advance(1500 * 3);
    expect(backend.callsOf("get_permissions_status").length - before).toBe(3);
    await send("update:onboarding-complete");
    expect(result.current.step).toBe("permissions");
    await send("permissions:onboarding-complete");
    expect(result.current.step).toBe("update");
    const onUpdate = backend.callsOf("get_permissions_status").length;
    await advance(1500 * 3);
    expect(backend.callsOf("get_permissions_status").length).toBe(onUpdate);
  });

  it.each([
    ["the guard expires without update:found", [], UPDATE_GUARD_MS, "done"],
    ["update:found cancels the guard", ["update:found"], UPDATE_GUARD_MS * 3, "update"],
    ["update:onboarding-complete ends it", ["update:onboarding-complete"], 0, "done"],
    ["the guard is still running just before 8 s", [], UPDATE_GUARD_MS - 1, "update"],
  ])("on the update step, %s", async (_what, sent, wait, step) => {
    const { result } = await start(signedIn);
    expect(result.current.step).toBe("update");
    for (const e of sent) await send(e);
    await advance(wait);
    expect(result.current.step).toBe(step);
  });

  it("a restart starts again at loading and counts the run afresh", async () => {
    seen = false;
    const { result } = await start(signedIn);
    await act(() => result.current.finishTutorial());
    await send("update:onboarding-complete");
    expect(events.at(-1)).toEqual(["onboarding.completed", { firstRun: true }]);
    seen = true;
    act(() => result.current.restart());
    expect(result.current.step).toBe("loading");
    await advance(0);
    await flush();
    await send("update:onboarding-complete");
    expect(events.at(-1)).toEqual(["onboarding.completed", { firstRun: false }]);
  });
});

describe("finishing the tutorial", () => {
  it.each([
    ["signed out, to sign-in", signedOut, "granted", "auth"],
    ["a permission missing, to permissions", signedIn, "denied", "permissions"],
    ["all set, to the update check", signedIn, "granted", "update"],
  ] as const)("with %s", async (_what, auth, mic, step) => {
    seen = false;
    microphone = mic;
    const { result } = await start(auth);
    expect(result.current.step).toBe("tutorial");
    await act(() => result.current.finishTutorial());
    expect(result.current.step).toBe(step);
  });

  it("goes back to loading while the sign-in state is loading", async () => {
    seen = false;
    const { result, rerender } = await start(signedIn);
    rerender({ a: { isAuthenticated: false, isLoading: true } });
    await act(() => result.current.finishTutorial());
    expect(result.current.step).toBe("loading");
  });

  it("sets the seen flag for good, even when another window writes its settings later", async () => {
    seen = false;
    const { result } = await start(signedIn);
    await act(() => result.current.finishTutorial());
    expect(backend.callsOf("save_settings").at(-1)).toMatchObject({ settings: { hasSeenTutorial: true } });
    // another window's store still holds the flag it read before
    useSettingsStore.setState({ hasSeenTutorial: false });
    await act(() => useSettingsStore.getState().setAlwaysOnTop(false));
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!).hasSeenTutorial).toBe(true);
    expect(backend.callsOf("save_settings").at(-1)).toMatchObject({ settings: { hasSeenTutorial: true } });
  });

  it("keeps the flag in the page when the back end refuses it", async () => {
    seen = false;
    backend.fail("save_settings", "read-only");
    const { result } = await start(signedIn);
    await act(() => result.current.finishTutorial());
    expect(result.current.step).toBe("update");
    expect(useSettingsStore.getState().hasSeenTutorial).toBe(true);
  });
});

describe("LoadingScreen", () => {
  it("draws the tutorial on its step only, and its end finishes the step", async () => {
    const machine = (step: OnboardingMachine["step"]) => ({ step, restart: vi.fn(), finishTutorial: vi.fn(async () => {}) });
    const Tutorial = ({ onComplete }: { onComplete: () => void }) => (
      <button type="button" onClick={onComplete}>
        end
      </button>
    );
    const m = machine("tutorial");
    const view = render(<LoadingScreen machine={m} Tutorial={Tutorial} />);
    fireEvent.click(screen.getByText("end"));
    expect(m.finishTutorial).toHaveBeenCalledOnce();
    view.rerender(<LoadingScreen machine={machine("auth")} Tutorial={Tutorial} />);
    expect(view.container.innerHTML).toBe("");
  });

  it("waits for a tutorial handed in as a lazily loaded module", async () => {
    const m = { step: "tutorial" as const, restart: vi.fn(), finishTutorial: vi.fn(async () => {}) };
    let load!: (module: { default: ComponentType<{ onComplete: () => void }> }) => void;
    vi.useRealTimers();
    const Tutorial = lazy(() => new Promise<{ default: ComponentType<{ onComplete: () => void }> }>((ok) => (load = ok)));
    const view = render(<LoadingScreen machine={m} Tutorial={Tutorial} />);
    expect(view.container.innerHTML).toBe("");
    await act(async () => load({ default: ({ onComplete }) => <button type="button" onClick={onComplete}>tour</button> }));
    fireEvent.click(await screen.findByText("tour"));
    expect(m.finishTutorial).toHaveBeenCalledOnce();
  });
});

describe("usePermissionsPoll", () => {
  const state = (over: Partial<PermissionState>): PermissionState => ({ screen: "granted", accessibility: "granted", microphone: "granted", platform: "darwin", ...over });
  it.each([
    ["macOS, all granted", state({}), true],
    ["macOS without screen", state({ screen: "not-determined" }), false],
    ["macOS without accessibility", state({ accessibility: "not-determined" }), false],
    ["Linux without screen and accessibility", state({ platform: "linux", screen: "not-determined", accessibility: "not-determined" }), true],
    ["Linux with no microphone", state({ platform: "linux", microphone: "device-not-found" }), false],
    ["Linux with the microphone busy", state({ platform: "linux", microphone: "device-unavailable" }), false],
    ["no answer yet", null, false],
  ])("%s: may continue = %s", (_what, p, expected) => expect(permissionsAllowContinuing(p)).toBe(expected));

  it("checks at once, then every interval while enabled, and probes the microphone on refresh", async () => {
    const { result, rerender } = renderHook(({ on }) => usePermissionsPoll(on, 1000), { initialProps: { on: false } });
    expect(result.current.loading).toBe(true);
    await flush();
    expect(result.current).toMatchObject({ loading: false, canContinue: true, permissions: { microphone: "granted", platform: "linux" } });
    await advance(3000);
    expect(backend.callsOf("get_permissions_status")).toHaveLength(1);
    rerender({ on: true });
    await advance(3000);
    expect(backend.callsOf("get_permissions_status")).toHaveLength(4);
    microphone = "device-not-found";
    await act(() => result.current.refresh());
    expect(result.current.canContinue).toBe(false);
    expect(result.current.permissions?.microphone).toBe("device-not-found");
  });

  it("keeps the last answer when a check fails", async () => {
    const { result } = renderHook(() => usePermissionsPoll(true, 1000));
    await flush();
    backend.fail("get_permissions_status", "gone");
    await advance(1000);
    expect(result.current).toMatchObject({ loading: false, canContinue: true });
  });
});
