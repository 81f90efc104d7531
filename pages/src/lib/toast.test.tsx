// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { loadLanguage } from "../i18n/translate";
import { defaultSettings, useSettingsStore } from "../stores/settingsStore";
import { ToastProvider, forgetNotchAnswer, useToast } from "./toast";

let backend: MockBackend;
let api: ReturnType<typeof useToast>;

function Grab() {
  api = useToast();
  return null;
}

async function mount() {
  render(
    <ToastProvider>
      <Grab />
    </ToastProvider>,
  );
  await act(async () => {});
}

// Lets the notch answer arrive, then moves the clock.
async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const messages = () => screen.queryAllByTestId("toast").map((t) => t.textContent?.replace("×", ""));

// The default interface language is English.
beforeAll(() => loadLanguage("en"));

beforeEach(() => {
  vi.useFakeTimers();
  backend = new MockBackend();
  backend.install("main");
  backend.reply("has_notch", false).reply("show_notch_notification", null);
  forgetNotchAnswer();
  useSettingsStore.setState({ ...defaultSettings });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("toasts", () => {
  it("throw a clear error outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Grab />)).toThrow("useToast must be used within a ToastProvider");
  });

  it("keep five, newest first, the sixth pushing out the oldest", async () => {
    await mount();
    for (let i = 1; i <= 6; i++) act(() => api.info(`n${i}`, 60_000));
    await advance(20);
    expect(messages()).toEqual(["n6", "n5", "n4", "n3", "n2"]);
  });

  it("fade in, leave after their duration and go 300 ms later", async () => {
    await mount();
    act(() => api.success("saved", 1_000));
    await advance(0);
    expect(screen.getByTestId("toast").dataset.phase).toBe("entering");
    await advance(10);
    expect(screen.getByTestId("toast").dataset.phase).toBe("shown");
    await advance(990);
    expect(screen.getByTestId("toast").dataset.phase).toBe("leaving");
    await advance(299);
    expect(messages()).toEqual(["saved"]);
    await advance(1);
    expect(messages()).toEqual([]);
  });

  it("last 4 s unless told otherwise, and the close button starts leaving at once", async () => {
    await mount();
    act(() => api.error("failed"));
    act(() => api.warning("careful", 60_000));
    await advance(3_999);
    expect(messages()).toEqual(["careful", "failed"]);
    await advance(301);
    expect(messages()).toEqual(["careful"]);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await advance(300);
    expect(messages()).toEqual([]);
  });

  it.each([
    ["fr", "Fermer"],
    ["de", "Schließen"],
    ["fa", "بستن"],
  ])("name the close button in the interface language (%s)", async (language, name) => {
    await loadLanguage(language);
    useSettingsStore.setState({ appLanguage: language });
    await mount();
    act(() => api.info("hello", 60_000));
    await advance(10);
    expect(screen.getByRole("button", { name }).getAttribute("title")).toBe(name);
  });

  it("run the action and then leave", async () => {
    await mount();
    const onClick = vi.fn();
    act(() => api.warning("undo?", 60_000, { label: "Undo", onClick }));
    await advance(10);
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    expect(onClick).toHaveBeenCalledOnce();
    await advance(300);
    expect(messages()).toEqual([]);
  });

  it.each([
    ["no notch, mode notch", false, "notch", false, true],
    ["no notch, mode both", false, "both", false, true],
    ["a notch, mode notch", true, "notch", true, false],
    ["a notch, mode both", true, "both", true, true],
    ["a notch, mode inApp", true, "inApp", false, true],
  ] as const)("%s: notch %s, window %s", async (_what, notch, mode, inNotch, inWindow) => {
    backend.reply("has_notch", notch);
    useSettingsStore.setState({ notchNotificationMode: mode });
    await mount();
    act(() => api.info("hello", 2_000));
    await advance(20);
    expect(backend.callsOf("show_notch_notification")).toEqual(inNotch ? [{ message: "hello", notifType: "info", durationMs: 2_000 }] : []);
    expect(messages()).toEqual(inWindow ? ["hello"] : []);
  });

  it("show nothing anywhere with notifications off", async () => {
    backend.reply("has_notch", true);
    useSettingsStore.setState({ enableNotifications: false, notchNotificationMode: "both" });
    await mount();
    act(() => api.success("hidden"));
    await advance(20);
    expect(messages()).toEqual([]);
    expect(backend.callsOf("show_notch_notification")).toEqual([]);
  });

  it("ask about the notch once per window, counting a failure as none", async () => {
    backend.fail("has_notch", "no screen");
    await mount();
    act(() => api.info("a"));
    act(() => api.info("b"));
    await advance(20);
    expect(backend.callsOf("has_notch")).toHaveLength(1);
    expect(messages()).toEqual(["b", "a"]);
  });

  it("leave no timer running after unmounting", async () => {
    await mount();
    act(() => api.info("bye"));
    await advance(20);
    cleanup();
    expect(vi.getTimerCount()).toBe(0);
  });
});
