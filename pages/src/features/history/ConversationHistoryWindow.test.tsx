// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { StoredConversation } from "../../api/conversations";
import { MockBackend, type MockWindow } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { useSettingsStore } from "../../stores/settingsStore";
import { ConversationHistoryWindow, type HistoryRoute } from "./ConversationHistoryWindow";

function stored(id: string, type: string, over: Partial<StoredConversation> = {}): StoredConversation {
  return { id, title: id, type, createdAt: 1, updatedAt: 2, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [], ...over };
}

let backend: MockBackend;
const settle = () => act(() => new Promise<void>((done) => setTimeout(done, 0)));
const rows = () => screen.queryAllByTestId("conversation-row").map((r) => r.getAttribute("data-id"));

// What a window heard of the pick, with a listener for events sent to it.
async function hearer(w: MockWindow) {
  const heard: unknown[] = [];
  const handler = w.registerHandler((payload) => heard.push(payload));
  await w.invoke("plugin:event|listen", { event: "conversationhistory:selected", target: w.label, handler });
  return heard;
}

async function open(route: HistoryRoute, initialType?: unknown) {
  window.__conversationHistoryInitialType = initialType;
  backend.install(route);
  render(<ConversationHistoryWindow route={route} />);
  await settle();
}

beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  useSettingsStore.setState({ appLanguage: "en" });
  backend = new MockBackend();
  backend.reply("get_conversations", [stored("ask-1", "ask"), stored("vision-1", "vision"), stored("listen-1", "listen")]);
  backend.reply("close_input_history_window", null).reply("close_context_history_window", null);
  backend.reply("create_conversation", (a: { title: string; conversationType: string }) => stored("fresh", a.conversationType));
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  delete window.__conversationHistoryInitialType;
  vi.restoreAllMocks();
});

describe("history windows", () => {
  it.each([
    ["inputhistory", "input", "close_input_history_window", "ask", "ask-1"],
    ["contexthistory", "context", "close_context_history_window", "vision", "vision-1"],
  ] as const)("%s hands the pick to %s alone, then closes itself", async (route, owner, closeCommand, initialType, id) => {
    const hears = { input: await hearer(backend.window("input")), context: await hearer(backend.window("context")), main: await hearer(backend.window("main")) };
    await open(route, initialType);
    expect(rows()).toEqual([id]);
    fireEvent.click(within(screen.getAllByTestId("conversation-row")[0]).getByTestId("conversation-pick"));
    await settle();
    expect(hears[owner]).toEqual([expect.objectContaining({ id, type: initialType })]);
    for (const other of Object.keys(hears) as Array<keyof typeof hears>) if (other !== owner) expect(hears[other]).toEqual([]);
    const sent = backend.calls.map((c) => c.command).filter((c) => c === "plugin:event|emit_to" || c === "plugin:event|emit" || c.startsWith("close_"));
    expect(sent).toEqual(["plugin:event|emit_to", closeCommand]);
  });

  it.each([
    // the start-up script's global → the chip chosen, and whether the list's type hides the new button
    ["ask", ["ask-1"]],
    ["vision", ["vision-1"]],
    [undefined, ["ask-1", "vision-1", "listen-1"]],
    ["'); alert(1); ('", ["ask-1", "vision-1", "listen-1"]],
    [{ type: "ask" }, ["ask-1", "vision-1", "listen-1"]],
  ])("the initial type %j lists %j", async (initialType, expected) => {
    await open("inputhistory", initialType);
    expect(rows()).toEqual(expected);
  });

  it.each([
    ["vision", "vision"],
    // anything but a known type gives no type, and a new conversation is then an Ask one
    [null, "ask"],
    ["VISION", "ask"],
    [42, "ask"],
    [{ type: "vision" }, "ask"],
  ])("a show with %j makes a new conversation of type %s", async (payload, created) => {
    await open("contexthistory", "ask");
    act(() => backend.emit("conversationhistory:show", payload, "contexthistory"));
    fireEvent.click(screen.getByTestId("conversation-new"));
    await settle();
    expect(backend.callsOf("create_conversation")).toEqual([{ title: "New conversation", conversationType: created }]);
  });

  it("a show with the listen type hides the new button, a later unknown one brings it back", async () => {
    await open("inputhistory", "ask");
    act(() => backend.emit("conversationhistory:show", "listen", "inputhistory"));
    expect(screen.queryByTestId("conversation-new")).toBeNull();
    act(() => backend.emit("conversationhistory:show", "nonsense", "inputhistory"));
    expect(screen.getByTestId("conversation-new")).toBeTruthy();
  });

  it("each show loads the list again, keeping the chip it first took", async () => {
    await open("inputhistory", "ask");
    const lists = () => backend.callsOf("get_conversations").length;
    const before = lists();
    backend.reply("get_conversations", [stored("ask-2", "ask"), stored("ask-1", "ask"), stored("vision-2", "vision")]);
    act(() => backend.emit("conversationhistory:show", "ask", "inputhistory"));
    await settle();
    expect(lists()).toBe(before + 1);
    expect(rows()).toEqual(["ask-2", "ask-1"]);
    // a show sent to the other history window is not for this one
    act(() => backend.emit("conversationhistory:show", "ask", "contexthistory"));
    await settle();
    expect(lists()).toBe(before + 1);
  });
});
