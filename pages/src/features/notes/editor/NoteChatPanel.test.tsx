// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../../bridge/mockBridge";
import { loadLanguage } from "../../../i18n/translate";
import { ToastProvider } from "../../../lib/toast";
import { useSettingsStore } from "../../../stores/settingsStore";
import { improvePrompt } from "./noteChat";
import { NoteChatPanel } from "./NoteChatPanel";
import { toasts } from "../notes.testkit";

const events = vi.hoisted(() => [] as Array<[string, Record<string, unknown>]>);
vi.mock("../../../lib/analytics", async (load) => ({
  ...(await load<typeof import("../../../lib/analytics")>()),
  trackEvent: (event: string, properties: Record<string, unknown> = {}) => void events.push([event, properties]),
}));

let backend: MockBackend;
let applied: string[];

beforeAll(async () => {
  await loadLanguage("en");
  useSettingsStore.setState({ appLanguage: "en", enableNotifications: true });
});
beforeEach(() => {
  events.length = 0;
  applied = [];
  backend = new MockBackend();
  backend.reply("get_auth_state", { isAuthenticated: true, token: "tok" }).reply("stream_chat", null).reply("has_notch", false);
  backend.install("notes");
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const settle = () => act(async () => {});
const applyButtons = () => screen.queryAllByText("Apply suggestion");
const streamCalls = () => backend.callsOf("stream_chat") as Array<{ messages: Array<{ role: string; content: string }>; token: string }>;

async function mount(content = "<p>draft</p>") {
  render(
    <ToastProvider>
      <NoteChatPanel noteContent={content} onApply={(html) => applied.push(html)} onClose={() => {}} />
    </ToastProvider>,
  );
  await settle();
}
async function say(text: string, how: "enter" | "button" = "enter") {
  const input = screen.getByTestId("chat-input");
  fireEvent.input(input, { target: { value: text } });
  if (how === "enter") fireEvent.keyDown(input, { key: "Enter" });
  else fireEvent.click(screen.getByTestId("chat-send"));
  await settle();
}
async function answer(chunks: string[], end: Record<string, unknown> = { success: true }, target = "notes") {
  await act(async () => {
    for (const c of chunks) backend.emit("text-chat-chunk", c, target);
    backend.emit("text-chat-end", end, target);
  });
}

describe("improve prompt", () => {
  it("puts the note's HTML between the instruction lines", () => {
    const lines = improvePrompt("<p>x</p>").split("\n");
    expect(lines[0]).toBe("You are a note-editing assistant helping the user improve a note through conversation. The current note content (HTML) is:");
    expect(lines.slice(1, 4)).toEqual(["", "<p>x</p>", ""]);
    expect(lines[4]).toMatch(/^Respond with the FULL improved note content as simple HTML using <p>, <ul> and <li> tags only — no markdown/);
    expect(lines).toHaveLength(5);
  });
});

describe("NoteChatPanel", () => {
  it("shows the instruction while empty and sends the prompt, the earlier turns and the new one with the token alone", async () => {
    await mount("<p>draft</p>");
    expect(screen.getByTestId("chat-empty").textContent).toBe("What would you like to change? (optional)");
    await say("  shorter  ");
    expect((screen.getByTestId("chat-input") as HTMLTextAreaElement).value).toBe("");
    expect(screen.getByTestId("chat-waiting").textContent).toContain("…");
    await answer(["<p>sh", "ort</p>"]);
    await say("add a list", "button");
    expect(streamCalls()).toEqual([
      { messages: [{ role: "system", content: improvePrompt("<p>draft</p>") }, { role: "user", content: "shorter" }], token: "tok" },
      {
        messages: [
          { role: "system", content: improvePrompt("<p>draft</p>") },
          { role: "user", content: "shorter" },
          { role: "assistant", content: "<p>short</p>" },
          { role: "user", content: "add a list" },
        ],
        token: "tok",
      },
    ]);
    expect(events.filter(([e]) => e === "notes.ai_chat_used")).toEqual([
      ["notes.ai_chat_used", { turnCount: 0 }],
      ["notes.ai_chat_used", { turnCount: 2 }],
    ]);
  });

  it.each([
    ["a blank text", "   ", false],
    ["Shift+Enter", "x", true],
  ])("%s sends nothing", async (_, text, shift) => {
    await mount();
    const input = screen.getByTestId("chat-input");
    fireEvent.input(input, { target: { value: text } });
    fireEvent.keyDown(input, { key: "Enter", shiftKey: shift });
    await settle();
    expect(streamCalls()).toEqual([]);
  });

  it("refuses a second message while an answer streams, and offers Apply only on finished answers", async () => {
    await mount();
    await say("one");
    await act(async () => backend.emit("text-chat-chunk", "<p>partial</p>", "notes"));
    await say("two");
    expect(streamCalls()).toHaveLength(1);
    expect(applyButtons()).toHaveLength(0);
    await answer([" <ul><li>more</li></ul>"]);
    expect(applyButtons()).toHaveLength(1);
    fireEvent.click(applyButtons()[0]);
    expect(applied).toEqual(["<p>partial</p> <ul><li>more</li></ul>"]);
  });

  it("hears the stream of its own window only", async () => {
    await mount();
    await say("one");
    await answer(["<p>not mine</p>"], { success: true }, "input");
    await answer(["<p>mine</p>"]);
    fireEvent.click(applyButtons()[0]);
    expect(applied).toEqual(["<p>mine</p>"]);
  });

  it.each([
    ["no token", () => backend.reply("get_auth_state", { isAuthenticated: false, token: null }), "Error sending the message.", true],
    ["a refused call", () => backend.fail("stream_chat", "UNAUTHORIZED"), "Your session has expired. Please sign in again.", true],
  ])("%s ends the answer, records the failure and shows the error", async (_, arrange, text, failed) => {
    arrange();
    await mount();
    await say("one");
    await waitFor(() => expect(toasts()).toEqual([text]));
    expect(events.some(([e]) => e === "notes.ai_chat_failed")).toBe(failed);
    expect(screen.queryByTestId("chat-waiting")).toBeNull();
    expect(applyButtons()).toHaveLength(0);
    backend.reply("get_auth_state", { isAuthenticated: true, token: "tok" }).reply("stream_chat", null);
    await say("again");
    expect(streamCalls().at(-1)?.messages.slice(1)).toEqual([
      { role: "user", content: "one" },
      { role: "user", content: "again" },
    ]);
  });

  it("an end that reports a failure shows its error and frees the input", async () => {
    await mount();
    await say("one");
    await answer([], { success: false, error: "fetch failed" });
    expect(toasts()).toEqual(["Unable to connect right now. Check your internet connection."]);
    await say("two");
    expect(streamCalls()).toHaveLength(2);
  });
});
