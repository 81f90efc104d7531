// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { StoredMessage } from "../api/conversations";
import { MockBackend } from "../bridge/mockBridge";
import { loadLanguage } from "../i18n/translate";
import { defaultSettings, useSettingsStore } from "../stores/settingsStore";
import { ToastProvider } from "../lib/toast";
import { App } from "./App";

let backend: MockBackend;
let added: Array<{ conversationId: string; message: StoredMessage }>;

beforeAll(async () => {
  await loadLanguage("en");
  // The routes' modules load here, once, so that no case waits on a first transform under load.
  await Promise.all(Object.values(import.meta.glob("../features/**/*.entry.tsx")).map((load) => load()));
}, 120_000);

beforeEach(() => {
  localStorage.clear();
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en", selectedModels: {} });
  added = [];
  backend = new MockBackend();
  backend
    .reply("get_auth_state", { isAuthenticated: true, token: "tok" })
    .reply("cleanup_old_notes", 0)
    .reply("get_platform", "linux")
    .reply("get_conversations", [])
    .reply("get_listen_context", {})
    .reply("get_recent_transcript", [])
    .reply("stream_chat", null)
    .reply("create_conversation", (a: unknown) => {
      const { title, conversationType } = a as { title: string; conversationType: string };
      return { id: "c1", title, type: conversationType, createdAt: 1, updatedAt: 1, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [] };
    })
    .reply("add_message", (a: unknown) => {
      const m = a as { conversationId: string; message: StoredMessage };
      added.push(m);
      return { ...m.message, id: `m${added.length}`, conversationId: m.conversationId };
    })
    .reply("plugin:window|inner_size", { width: 600, height: 480 })
    .reply("plugin:window|scale_factor", 1);
  for (const op of ["hide", "show", "center", "set_size"]) backend.reply(`plugin:window|${op}`, null);
  for (const c of ["open_input_history_window", "close_input_history_window", "close_input_window"]) backend.reply(c, null);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  window.location.hash = "";
  vi.restoreAllMocks();
});

function open(label: string, hash: string) {
  backend.install(label);
  window.location.hash = hash;
  // As the page's entry mounts it: the views may show toasts.
  return render(
    <ToastProvider>
      <App />
    </ToastProvider>,
  );
}

describe("the root's Ask state", () => {
  it("in the Ask window: a question streams its answer into the view and both are kept", async () => {
    open("input", "#/input");
    const box = (await screen.findByTestId("chat-input")) as HTMLTextAreaElement;
    await waitFor(() => expect(backend.listenerCount("text-chat-chunk")).toBe(1));
    fireEvent.input(box, { target: { value: "What is a heap?" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(backend.callsOf("stream_chat")).toHaveLength(1));
    expect(screen.getByTestId("ask-status").textContent).toBe("Thinking…");
    expect(box.value).toBe("");
    act(() => backend.emit("text-chat-chunk", "A **tree**", "input"));
    // A chunk shows at the next frame.
    await waitFor(() => expect(screen.getByTestId("chat-stream").textContent).toContain("tree"));
    expect(screen.getByTestId("ask-status").textContent).toBe("Responding…");
    act(() => backend.emit("text-chat-end", { success: true, usage: { total_tokens: 7 }, model: "gpt-4o-mini" }, "input"));
    expect(screen.getByTestId("ask-status").textContent).toBe("Ready");
    expect(screen.queryByTestId("chat-stream")).toBeNull();
    expect([...screen.getByRole("log").querySelectorAll("[data-from]")].map((r) => r.getAttribute("data-from"))).toEqual(["user", "assistant"]);
    await waitFor(() => expect(added.map((a) => [a.conversationId, a.message.role, a.message.content, a.message.tokensUsed])).toEqual([["c1", "assistant", "A **tree**", 7]]));
    expect(backend.callsOf("create_conversation")).toEqual([
      { title: "What is a heap", conversationType: "ask", initialMessage: expect.objectContaining({ role: "user", content: "What is a heap?", type: "text" }) },
    ]);
  });

  it("in the Ask window: a pick in the history window reopens that conversation", async () => {
    open("input", "#/input");
    await screen.findByTestId("chat-input");
    await waitFor(() => expect(backend.listenerCount("conversationhistory:selected")).toBe(1));
    const picked = {
      id: "old",
      title: "Earlier",
      type: "ask",
      createdAt: 1,
      updatedAt: 1,
      messages: [
        { id: "o1", role: "user", content: "Earlier question", timestamp: 1, type: "text" },
        { id: "o2", role: "assistant", content: "Earlier answer", timestamp: 2, type: "text" },
      ],
      metadata: { totalTokens: 0, pinned: false },
    };
    await act(() => backend.window("inputhistory").invoke("plugin:event|emit_to", { target: "input", event: "conversationhistory:selected", payload: picked }));
    const log = screen.getByRole("log");
    expect(log.textContent).toContain("Earlier question");
    expect(log.textContent).toContain("Earlier answer");
  });

  // The Listen page keeps a conversation of its own and loads its list itself, so there only the
  // stream listeners tell the root's share. The Vision window listens for its analysis and its follow-ups.
  it.each([
    ["main", "", "hub", true, 0],
    ["context", "#/context", "view-context", false, 2],
    ["listen", "#/listen", "view-listen", false, 0],
  ])("in the %s window it neither listens to chat streams nor loads conversations", async (label, hash, view, noConversationPage, visionListeners) => {
    backend.onboarded();
    open(label, hash);
    // Shown, with its effects run: any subscription of the root would be asked for by now.
    await screen.findByTestId(view);
    await act(async () => {});
    await waitFor(() => expect(backend.listenerCount("text-chat-end")).toBe(visionListeners));
    expect(backend.listenerCount("text-chat-chunk")).toBe(visionListeners);
    if (noConversationPage) expect(backend.callsOf("get_conversations")).toEqual([]);
  });
});
