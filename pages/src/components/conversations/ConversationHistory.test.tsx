// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { toConversationRecord, type StoredConversation } from "../../api/conversations";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { useSettingsStore } from "../../stores/settingsStore";
import { ConversationHistory, type ConversationHistoryProps } from "./ConversationHistory";
import { filterConversations, rowTime, splitPinned } from "./conversationList";

// 15 March 2027, 14:30 local time.
const NOW = new Date(2027, 2, 15, 14, 30).getTime();

const msg = (id: string, content: string) => ({ id, conversationId: "x", role: "user", content, type: "text", timestamp: 1, tokensUsed: null, audioUrl: null, imageUrl: null, model: null });
function stored(id: string, over: Partial<StoredConversation> = {}): StoredConversation {
  return { id, title: id, type: "ask", createdAt: 1, updatedAt: NOW, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [], ...over };
}

// Newest first, as the store's list comes.
const fixture: StoredConversation[] = [
  stored("c-interview", { title: "Interview at Acme", messages: [msg("m1", "Tell me about yourself"), msg("m2", "I build compilers in C++ (mostly).")] }),
  stored("c-vision", { title: "Screenshot question", type: "vision", pinned: true, updatedAt: NOW - 1, messages: [msg("m3", "What is on the screen?")] }),
  stored("c-listen", { title: "Standup", type: "listen", updatedAt: NOW - 2, messages: [msg("m4", "Price is 10$ per seat, a.k.a. cheap")] }),
  stored("c-empty", { title: "Nouvelle conversation", pinned: true, updatedAt: new Date(2027, 0, 5, 9, 0).getTime() }),
];
const records = fixture.map(toConversationRecord);

let backend: MockBackend;
const settle = () => act(() => new Promise<void>((done) => setTimeout(done, 0)));
const rows = () => screen.queryAllByTestId("conversation-row").map((r) => r.getAttribute("data-id"));
const row = (id: string) => screen.getAllByTestId("conversation-row").find((r) => r.getAttribute("data-id") === id)!;

async function show(props: Partial<ConversationHistoryProps> = {}) {
  const onConversationSelected = vi.fn();
  const view = render(<ConversationHistory onConversationSelected={onConversationSelected} {...props} />);
  await settle();
  return { onConversationSelected, view };
}

beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  useSettingsStore.setState({ appLanguage: "en" });
  backend = new MockBackend();
  backend.install("input");
  backend.reply("get_conversations", fixture);
  vi.spyOn(Date, "now").mockReturnValue(NOW);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("list filtering", () => {
  it.each([
    ["", "all", ["c-interview", "c-vision", "c-listen", "c-empty"]],
    ["   ", "all", ["c-interview", "c-vision", "c-listen", "c-empty"]],
    // letters in any case, in titles
    ["ACME", "all", ["c-interview"]],
    // words found only inside message texts
    ["yourself", "all", ["c-interview"]],
    ["SCREEN", "all", ["c-vision"]],
    // signs are themselves, never a pattern
    ["c++ (mostly)", "all", ["c-interview"]],
    ["10$", "all", ["c-listen"]],
    ["a.k.a", "all", ["c-listen"]],
    [".*", "all", []],
    ["[", "all", []],
    // the type filter, and both together
    ["", "vision", ["c-vision"]],
    ["", "context", []],
    ["about", "vision", []],
    ["  standup  ", "listen", ["c-listen"]],
  ] as const)("search %j with type %s keeps %j", (search, type, expected) => {
    expect(filterConversations(records, type, search).map((c) => c.id)).toEqual(expected);
  });

  it("splits pinned from the others, each in the list's order", () => {
    const { pinned, others } = splitPinned(records);
    expect(pinned.map((c) => c.id)).toEqual(["c-vision", "c-empty"]);
    expect(others.map((c) => c.id)).toEqual(["c-interview", "c-listen"]);
  });

  it.each([
    ["today", new Date(2027, 2, 15, 9, 5).getTime(), "en", "09:05 AM"],
    ["today, French", new Date(2027, 2, 15, 9, 5).getTime(), "fr", "09:05"],
    ["yesterday late", new Date(2027, 2, 14, 23, 59).getTime(), "en", "Mar 14"],
    ["another year", new Date(2026, 2, 15, 14, 30).getTime(), "fr", "15 mars"],
  ])("row time %s", (_name, at, language, text) => {
    expect(rowTime(at, language, NOW)).toBe(text);
  });
});

describe("ConversationHistory", () => {
  it("shows the loading card, then the pinned section above the recent one", async () => {
    const view = render(<ConversationHistory onConversationSelected={() => {}} />);
    expect(screen.getByTestId("loading-state").textContent).toContain("Loading...");
    await settle();
    expect(screen.queryByTestId("loading-state")).toBeNull();
    const pinned = screen.getByTestId("conversation-pinned");
    expect(within(pinned).getByText("Pinned")).toBeTruthy();
    expect(within(pinned).getAllByTestId("conversation-row").map((r) => r.getAttribute("data-id"))).toEqual(["c-vision", "c-empty"]);
    expect(within(screen.getByTestId("conversation-recent")).getByText("Recent")).toBeTruthy();
    expect(rows()).toEqual(["c-vision", "c-empty", "c-interview", "c-listen"]);
    view.unmount();
  });

  it("has no recent heading without pinned rows", async () => {
    backend.reply("get_conversations", [stored("a"), stored("b")]);
    await show();
    expect(screen.queryByTestId("conversation-pinned")).toBeNull();
    expect(screen.queryByText("Recent")).toBeNull();
    expect(rows()).toEqual(["a", "b"]);
  });

  it("a row shows its last message or the new-conversation line, its count and its time", async () => {
    await show();
    const interview = row("c-interview");
    expect(within(interview).getByTestId("conversation-last").textContent).toBe("I build compilers in C++ (mostly).");
    expect(within(interview).getByTestId("conversation-meta").textContent).toBe("2 messages • 02:30 PM");
    expect(within(row("c-vision")).getByTestId("conversation-meta").textContent).toMatch(/^1 message • /);
    const empty = row("c-empty");
    expect(within(empty).getByTestId("conversation-last").textContent).toBe("New conversation");
    expect(within(empty).getByTestId("conversation-meta").textContent).toBe("0 messages • Jan 05");
  });

  it("searches and filters on the loaded list, without a new request", async () => {
    await show();
    fireEvent.input(screen.getByTestId("conversation-search"), { target: { value: "seat" } });
    expect(rows()).toEqual(["c-listen"]);
    fireEvent.input(screen.getByTestId("conversation-search"), { target: { value: "" } });
    fireEvent.click(screen.getByTestId("conversation-filter-toggle"));
    expect(screen.getByTestId("conversation-filter-toggle").textContent).toBe("Hide filters");
    expect(screen.getByTestId("conversation-chip-all").getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByTestId("conversation-chip-vision"));
    expect(rows()).toEqual(["c-vision"]);
    expect(screen.getByTestId("conversation-chip-vision").getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByTestId("conversation-filter-toggle"));
    expect(screen.queryByTestId("conversation-chip-all")).toBeNull();
    expect(screen.getByTestId("conversation-filter-toggle").textContent).toBe("Filter by type");
    expect(backend.callsOf("get_conversations")).toHaveLength(2);
  });

  it("starts with the chip of its type", async () => {
    await show({ type: "listen" });
    expect(rows()).toEqual(["c-listen"]);
  });

  it.each([
    ["no conversations", [], "", "No conversations yet", "Your conversations will appear here."],
    ["a search with no result", fixture, "zebra", 'No results for "zebra"', "Try other words."],
  ])("%s shows its empty card", async (_name, list, search, title, description) => {
    backend.reply("get_conversations", list);
    await show();
    if (search) fireEvent.input(screen.getByTestId("conversation-search"), { target: { value: search } });
    const card = screen.getByTestId("empty-state");
    expect(card.textContent).toContain(title);
    expect(card.textContent).toContain(description);
  });

  it.each([
    ["no type", undefined, "ask", "en", "New conversation"],
    ["the vision type", "vision" as const, "vision", "en", "New conversation"],
    ["no type, in French", undefined, "ask", "fr", "Nouvelle conversation"],
  ])("a new conversation with %s is stored, listed and picked", async (_name, type, stored_type, language, title) => {
    useSettingsStore.setState({ appLanguage: language });
    backend.reply("create_conversation", (a: { title: string; conversationType: string }) => stored("fresh", { title: a.title, type: a.conversationType }));
    const { onConversationSelected } = await show({ type });
    fireEvent.click(screen.getByTestId("conversation-new"));
    await settle();
    expect(backend.callsOf("create_conversation")).toEqual([{ title, conversationType: stored_type }]);
    expect(onConversationSelected).toHaveBeenCalledWith(expect.objectContaining({ id: "fresh", type: stored_type }));
    expect(within(screen.getByTestId("conversation-recent")).getAllByTestId("conversation-row")[0].getAttribute("data-id")).toBe("fresh");
  });

  it("has no new-conversation button for the listen type", async () => {
    await show({ type: "listen" });
    expect(screen.queryByTestId("conversation-new")).toBeNull();
  });

  it("a failed creation picks nothing and shows the error box", async () => {
    backend.fail("create_conversation", "disk full");
    const { onConversationSelected } = await show();
    fireEvent.click(screen.getByTestId("conversation-new"));
    await settle();
    expect(onConversationSelected).not.toHaveBeenCalled();
    expect(screen.getByTestId("conversation-error").textContent).toBe("disk full");
  });

  it("picks a row, and its action buttons pick nothing", async () => {
    backend.reply("toggle_pin", null);
    const { onConversationSelected } = await show();
    for (const action of ["conversation-pin", "conversation-rename", "conversation-delete"]) {
      fireEvent.click(within(row("c-listen")).getByTestId(action));
      await settle();
      if (action === "conversation-rename") fireEvent.click(screen.getByTestId("conversation-rename-cancel"));
      if (action === "conversation-delete") fireEvent.click(screen.getByTestId("conversation-delete-cancel"));
    }
    expect(onConversationSelected).not.toHaveBeenCalled();
    fireEvent.click(within(row("c-interview")).getByTestId("conversation-pick"));
    expect(onConversationSelected).toHaveBeenCalledWith(records[0]);
  });

  describe("rename", () => {
    beforeEach(() => {
      backend.reply("rename_conversation", null);
    });
    const start = async (id: string) => {
      await show();
      fireEvent.click(within(row(id)).getByTestId("conversation-rename"));
      const input = screen.getByTestId("conversation-rename-input") as HTMLInputElement;
      expect(document.activeElement).toBe(input);
      expect(input.value).toBe(id === "c-listen" ? "Standup" : input.value);
      return input;
    };

    it.each([
      ["Enter", (input: HTMLElement) => fireEvent.keyDown(input, { key: "Enter" })],
      ["the confirm button", () => fireEvent.click(screen.getByTestId("conversation-rename-confirm"))],
    ])("confirms with %s: the trimmed title is stored and shown", async (_name, confirm) => {
      const input = await start("c-listen");
      fireEvent.input(input, { target: { value: "  Daily standup  " } });
      confirm(input);
      await settle();
      expect(backend.callsOf("rename_conversation")).toEqual([{ id: "c-listen", newTitle: "Daily standup" }]);
      expect(screen.queryByTestId("conversation-rename-input")).toBeNull();
      expect(within(row("c-listen")).getByTestId("conversation-title").textContent).toBe("Daily standup");
    });

    it.each([
      ["Escape", (input: HTMLElement) => fireEvent.keyDown(input, { key: "Escape" })],
      ["the cancel button", () => fireEvent.click(screen.getByTestId("conversation-rename-cancel"))],
    ])("cancels with %s", async (_name, cancel) => {
      const input = await start("c-listen");
      fireEvent.input(input, { target: { value: "Other" } });
      cancel(input);
      expect(screen.queryByTestId("conversation-rename-input")).toBeNull();
      expect(within(row("c-listen")).getByTestId("conversation-title").textContent).toBe("Standup");
      expect(backend.callsOf("rename_conversation")).toEqual([]);
    });

    it("a blank title keeps edit mode and changes nothing", async () => {
      const input = await start("c-listen");
      fireEvent.input(input, { target: { value: "   " } });
      fireEvent.keyDown(input, { key: "Enter" });
      fireEvent.click(screen.getByTestId("conversation-rename-confirm"));
      await settle();
      expect(screen.getByTestId("conversation-rename-input")).toBeTruthy();
      expect(backend.callsOf("rename_conversation")).toEqual([]);
    });

    it("a failed rename stays in edit mode and shows the error", async () => {
      backend.fail("rename_conversation", "");
      const input = await start("c-listen");
      fireEvent.input(input, { target: { value: "New" } });
      fireEvent.keyDown(input, { key: "Enter" });
      await settle();
      expect(screen.getByTestId("conversation-rename-input")).toBeTruthy();
      expect(screen.getByTestId("conversation-error").textContent).toBe("Error while renaming");
    });
  });

  describe("delete", () => {
    it("asks first; confirmed, the row goes without a reload", async () => {
      backend.reply("delete_conversation", null);
      await show();
      fireEvent.click(within(row("c-interview")).getByTestId("conversation-delete"));
      expect(row("c-interview").textContent).toContain("Delete this conversation?");
      const loads = backend.callsOf("get_conversations").length;
      fireEvent.click(screen.getByTestId("conversation-delete-confirm"));
      await settle();
      expect(rows()).not.toContain("c-interview");
      expect(backend.callsOf("delete_conversation")).toEqual([{ id: "c-interview" }]);
      // only the stats read again
      expect(backend.callsOf("get_conversations").length).toBe(loads + 1);
    });

    it("cancelled, nothing is deleted", async () => {
      await show();
      fireEvent.click(within(row("c-interview")).getByTestId("conversation-delete"));
      fireEvent.click(screen.getByTestId("conversation-delete-cancel"));
      expect(within(row("c-interview")).getByTestId("conversation-title")).toBeTruthy();
      expect(backend.callsOf("delete_conversation")).toEqual([]);
    });

    it("a failed delete keeps the row and shows the error box", async () => {
      backend.fail("delete_conversation", "database is locked");
      await show();
      fireEvent.click(within(row("c-interview")).getByTestId("conversation-delete"));
      fireEvent.click(screen.getByTestId("conversation-delete-confirm"));
      await settle();
      expect(rows()).toContain("c-interview");
      expect(screen.getByTestId("conversation-error").textContent).toBe("database is locked");
    });
  });

  it("pins: the row moves to the pinned section with a yellow pin and the unpin tip", async () => {
    backend.reply("toggle_pin", (a: { id: string }) => stored(a.id, { pinned: true }));
    await show();
    const pin = within(row("c-listen")).getByTestId("conversation-pin");
    expect(pin.getAttribute("title")).toBe("Pin");
    expect(pin.classList.contains("pinned")).toBe(false);
    fireEvent.click(pin);
    await settle();
    expect(backend.callsOf("toggle_pin")).toEqual([{ id: "c-listen" }]);
    expect(within(screen.getByTestId("conversation-pinned")).getAllByTestId("conversation-row").map((r) => r.getAttribute("data-id"))).toContain("c-listen");
    const pinned = within(row("c-listen")).getByTestId("conversation-pin");
    expect(pinned.getAttribute("title")).toBe("Unpin");
    expect(pinned.classList.contains("pinned")).toBe(true);
  });

  it("loads again each time it opens, and on each reload request", async () => {
    const { view, onConversationSelected } = await show({ isOpen: false });
    const loads = () => backend.callsOf("get_conversations").length;
    // the mount's list and stats
    expect(loads()).toBe(2);
    backend.reply("get_conversations", [...fixture, stored("c-later")]);
    view.rerender(<ConversationHistory onConversationSelected={onConversationSelected} isOpen />);
    await settle();
    expect(loads()).toBe(3);
    expect(rows()).toContain("c-later");
    view.rerender(<ConversationHistory onConversationSelected={onConversationSelected} isOpen />);
    await settle();
    expect(loads()).toBe(3);
    view.rerender(<ConversationHistory onConversationSelected={onConversationSelected} isOpen reloadKey={1} />);
    await settle();
    expect(loads()).toBe(4);
  });
});
