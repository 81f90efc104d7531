// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { ToastProvider } from "../../lib/toast";
import { defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { LAST_RESPONSE_KEY } from "./visionAnalysis";
import { useVisionAnalysis } from "./useVisionAnalysis";

let backend: MockBackend;
let visible: boolean;

beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  localStorage.clear();
  sessionStorage.clear();
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en" });
  visible = true;
  backend = new MockBackend();
  backend.install("context");
  backend
    .reply("plugin:window|is_visible", () => visible)
    .reply("get_conversations", [])
    .reply("generate_conversation_title", "Screen")
    .reply("create_conversation", (a: unknown) => ({ id: "v1", title: "Screen", type: (a as { conversationType: string }).conversationType, createdAt: 1, updatedAt: 1, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [] }))
    .reply("add_message", (a: unknown) => ({ ...(a as { message: object }).message, id: "m1", conversationId: "v1" }))
    .reply("get_auth_state", { isAuthenticated: true, token: "tok" })
    .reply("get_permissions_status", { screen: "granted" })
    .reply("capture_screen", "data:image/png;base64,AAAA")
    .reply("update_listen_context", null)
    .reply("stream_vision_chat", () => {
      backend.emit("text-chat-chunk", "A terminal.", "context");
      backend.emit("text-chat-end", { success: true }, "context");
      return null;
    });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const wrapper = ({ children }: { children: ReactNode }) => <ToastProvider>{children}</ToastProvider>;
const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));

describe("the root's vision state", () => {
  it.each([
    { restored: null, analyses: 1 },
    { restored: "   ", analyses: 1 },
    { restored: "The kept analysis", analyses: 0 },
  ])("first load with a kept analysis $restored: $analyses analysis 500 ms later", async ({ restored, analyses }) => {
    if (restored !== null) localStorage.setItem(LAST_RESPONSE_KEY, restored);
    const { result } = renderHook(() => useVisionAnalysis(true), { wrapper });
    await settle();
    if (restored?.trim()) expect(result.current.chatResponse).toBe(restored);
    await act(async () => void (await vi.advanceTimersByTimeAsync(499)));
    expect(backend.callsOf("capture_screen")).toHaveLength(0);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    await settle();
    expect(backend.callsOf("capture_screen")).toHaveLength(analyses);
    if (analyses) {
      expect(result.current.chatResponse).toBe("A terminal.");
      expect(localStorage.getItem(LAST_RESPONSE_KEY)).toBe("A terminal.");
      expect(result.current.visionConversationId).toBe("v1");
    }
  });

  it("hiding the Vision window clears the analysis, its kept copy and the conversation; other windows' hiding does not", async () => {
    const { result } = renderHook(() => useVisionAnalysis(true), { wrapper });
    await act(async () => void (await vi.advanceTimersByTimeAsync(500)));
    await settle();
    expect(result.current.isWindowVisible).toBe(true);
    act(() => backend.emit("window-visibility-changed", { window: "input", visible: false }));
    expect(result.current.chatResponse).toBe("A terminal.");
    act(() => backend.emit("window-visibility-changed", { window: "context", visible: false }));
    expect(result.current).toMatchObject({ chatResponse: "", visionConversationId: null, isWindowVisible: false });
    expect(localStorage.getItem(LAST_RESPONSE_KEY)).toBeNull();
  });

  it("visibility is seeded from the window at mount", async () => {
    visible = false;
    const { result } = renderHook(() => useVisionAnalysis(true), { wrapper });
    await settle();
    expect(result.current.isWindowVisible).toBe(false);
  });

  it("an error text is shown but never kept for a reload", async () => {
    backend.fail("capture_screen", "No main display");
    const { result } = renderHook(() => useVisionAnalysis(true), { wrapper });
    await act(async () => void (await vi.advanceTimersByTimeAsync(500)));
    await settle();
    expect(result.current.chatResponse).toBe("An error occurred while analyzing the screen.");
    expect(localStorage.getItem(LAST_RESPONSE_KEY)).toBeNull();
  });

  it("another window neither reads the kept analysis nor captures", async () => {
    localStorage.setItem(LAST_RESPONSE_KEY, "kept");
    backend.install("input");
    const { result } = renderHook(() => useVisionAnalysis(false), { wrapper });
    await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    expect(result.current.chatResponse).toBe("");
    expect(backend.calls.map((c) => c.command)).toEqual([]);
  });
});
