// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { toConversationRecord, type StoredConversation } from "../../api/conversations";
import { MockBackend } from "../../bridge/mockBridge";
import type { TranscriptEntry } from "../../components/transcript/transcript";
import { loadLanguage } from "../../i18n/translate";
import { ToastProvider } from "../../lib/toast";
import { defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { questionCards } from "./HistoryPanel";
import { ListenRailWindow } from "./ListenRailWindow";
import type { RailDeps } from "./listenRail";
import { TranscriptPanel } from "./TranscriptPanel";

let backend: MockBackend;
const settle = () => act(() => new Promise<void>((done) => setTimeout(done, 0)));
const tid = (id: string) => screen.getByTestId(id);
const click = async (id: string) => {
  fireEvent.click(tid(id));
  await settle();
};
const emitted = (event: string) => backend.calls.filter((c) => c.command.startsWith("plugin:event|emit") && (c.args as { event: string }).event === event).map((c) => (c.args as { payload: unknown }).payload);
const sentTo = (command: string) => backend.callsOf(command);

const rect = { x: 0, y: 0, width: 320, height: 400 };
const deps: RailDeps = {
  targetRect: async () => rect,
  animate: async () => {},
  setSize: async () => {},
  setPosition: async () => {},
  sendContextVisibility: (visible) => backend.handle(backend.window("listenrail"), "plugin:event|emit_to", { event: "listenrail:context-visibility", target: "listen", payload: { visible } }).then(() => {}),
  sleep: async () => {},
};

function show() {
  return render(
    <ToastProvider>
      <ListenRailWindow deps={deps} />
    </ToastProvider>,
  );
}
const toasts = () => screen.queryAllByTestId("toast").map((t) => `${t.dataset.type}: ${t.textContent!.replace(/×$/, "")}`);

const stored = (over: Partial<StoredConversation>): StoredConversation => ({ id: "c1", title: "Interview at Acme", type: "listen", createdAt: 1, updatedAt: 2, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [], ...over });
const message = (id: string, role: string, content: string) => ({ id, conversationId: "c1", role, content, type: "audio", timestamp: 1, tokensUsed: null, audioUrl: null, imageUrl: null, model: null });

beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en", enableNotifications: true });
  backend = new MockBackend();
  backend.install("listenrail");
  backend
    .reply("has_notch", false)
    .reply("get_listen_context", { responseStyle: "structured", vocabularyLevel: "bogus" })
    .reply("update_listen_context", null)
    .reply("clear_listen_context", null)
    .reply("get_resume_status", null)
    .reply("get_context_attachments", [])
    .reply("get_resume_context", null)
    .reply("get_conversations", [])
    .reply("get_auth_state", { isAuthenticated: true, token: "t" })
    .reply("stream_chat", null);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("the rail's buttons", () => {
  it("five round buttons with native tooltips, the Listen one active while compact", async () => {
    show();
    await settle();
    const buttons = within(tid("view-listenrail")).getAllByRole("button");
    expect(buttons.map((b) => [b.dataset.testid, b.getAttribute("title")])).toEqual([
      ["rail-button-listen", "Listen"],
      ["rail-button-transcript", "transcript"],
      ["rail-button-context", "Context"],
      ["rail-button-history", "History"],
      ["rail-button-translate", "Translate"],
    ]);
    expect(tid("rail-button-listen").getAttribute("aria-pressed")).toBe("true");
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("while listening the Context button is disabled with its own tooltip; translation marks its icon", async () => {
    show();
    await settle();
    act(() => backend.emit("listen:rail-state", { isListening: true, translationEnabled: true, translateTargetLanguage: "de" }, "listenrail"));
    const context = tid("rail-button-context") as HTMLButtonElement;
    expect(context.disabled).toBe(true);
    expect(context.title).toBe("Context can't be changed while listening");
    expect(tid("rail-button-translate").querySelector("svg")!.classList.contains("rail-translate-on")).toBe(true);
    act(() => backend.emit("listenrail:open-content", { content: "context" }, "listenrail"));
    await settle();
    expect(tid("view-listenrail").dataset.content).toBe("none");
  });

  it("each button opens its panel and a second click closes it", async () => {
    show();
    await settle();
    for (const [content, panel] of [
      ["transcript", "rail-transcript"],
      ["translate", "rail-translate"],
      ["history", "rail-history"],
      ["context", "rail-context"],
    ]) {
      await click(`rail-button-${content}`);
      expect(tid("view-listenrail").dataset.content).toBe(content);
      expect(screen.getByTestId(panel)).toBeTruthy();
      await click(`rail-button-${content}`);
      expect(tid("view-listenrail").dataset.content).toBe("none");
      expect(screen.queryByTestId(panel)).toBeNull();
    }
    // The context panel covered the Listen window and uncovered it again.
    expect(emitted("listenrail:context-visibility")).toEqual([{ visible: true }, { visible: false }]);
  });

  it("the Listen page's request opens the context panel; unmounting uncovers the Listen window", async () => {
    const view = show();
    await settle();
    act(() => backend.emit("listenrail:open-content", { content: "context" }, "listenrail"));
    await settle();
    expect(screen.getByTestId("rail-context")).toBeTruthy();
    view.unmount();
    expect(emitted("listenrail:context-visibility")).toEqual([{ visible: true }, { visible: false }]);
  });

  it("follows the Listen window when it moves, is resized or is shown", async () => {
    const setSize = vi.spyOn(deps, "setSize");
    show();
    await settle();
    act(() => backend.emit("window:moved", { x: 1, y: 2 }, "listen"));
    act(() => backend.emit("window:resized", { width: 1, height: 2 }, "listen"));
    act(() => backend.emit("window-visibility-changed", { window: "listen", visible: true }, "main"));
    act(() => backend.emit("window-visibility-changed", { window: "listen", visible: false }, "main"));
    act(() => backend.emit("window-visibility-changed", { window: "input", visible: true }, "main"));
    act(() => backend.emit("window:moved", { x: 1, y: 2 }, "input"));
    await settle();
    expect(setSize).toHaveBeenCalledTimes(3);
  });
});

describe("the transcript panel", () => {
  const e = (text: string, timestamp: number): TranscriptEntry => ({ id: `${timestamp}`, text, source: "user", timestamp });
  it.each([
    ["mic", ["Hello there", "How are you?"], ["Hello there How are you?"]],
    ["system", ["Hello there", "How are you?"], ["Hello there", "How are you?"]],
  ])("with the %s source groups the entries", (source, texts, groups) => {
    useSettingsStore.setState({ audioSource: source });
    render(<TranscriptPanel entries={texts.map((t, i) => e(t, 1_000 + i * 5_000))} isListening />);
    const cards = screen.getAllByTestId("rail-transcript-group");
    expect(cards.map((c) => c.querySelector("p")!.textContent)).toEqual(groups);
    expect(cards[0].querySelector("strong")!.textContent).toBe("You");
    expect(cards[0].querySelector("time")!.textContent).toMatch(/^\d{2}:\d{2}:\d{2}/);
  });

  it.each([
    [true, "Waiting for transcription...", true],
    [false, "Press Start to begin listening", false],
  ])("empty while listening=%s", (isListening, title, pulsing) => {
    render(<TranscriptPanel entries={[]} isListening={isListening} />);
    const empty = screen.getByTestId("empty-state");
    expect(empty.querySelector("h3")!.textContent).toBe(title);
    expect(!!empty.querySelector(".rail-pulse")).toBe(pulsing);
    if (!isListening) expect(empty.textContent).toContain("The transcript will appear here");
  });

  it("takes finals from the session and empties at the next connection; text stays text", async () => {
    show();
    await settle();
    await click("rail-button-transcript");
    act(() => backend.emit("realtime:transcript-final", { text: "<b>Hi</b>\nthere", isFinal: true }));
    expect(tid("rail-transcript").querySelector(".rail-card p")!.textContent).toBe("<b>Hi</b>\nthere");
    expect(tid("rail-transcript").querySelector("b")).toBeNull();
    act(() => backend.emit("realtime:connected"));
    expect(screen.getByTestId("empty-state")).toBeTruthy();
  });
});

describe("the translate panel", () => {
  it.each([
    [null, false, "rail-language-de", { type: "select", language: "de" }],
    ["de", true, "rail-language-de", { type: "disable" }],
    ["de", true, "rail-language-ja", { type: "select", language: "ja" }],
    ["de", true, "rail-translation-off", { type: "disable" }],
  ])("target %s: a click on %s sends %j to the Listen window", async (target, enabled, button, action) => {
    show();
    await settle();
    act(() => backend.emit("listen:rail-state", { isListening: false, translationEnabled: enabled, translateTargetLanguage: target }, "listenrail"));
    await click("rail-button-translate");
    expect(screen.queryByTestId("rail-translation-off") !== null).toBe(enabled);
    if (target) expect(tid(`rail-language-${target}`).getAttribute("aria-pressed")).toBe("true");
    await click(button);
    const sent = backend.calls.filter((c) => c.command === "plugin:event|emit_to" && (c.args as { event: string }).event === "listenrail:translate-action");
    expect(sent.map((c) => c.args)).toEqual([{ event: "listenrail:translate-action", target: "listen", payload: action }]);
  });

  it("shows every language by its own name, two to a row", async () => {
    show();
    await settle();
    await click("rail-button-translate");
    expect(tid("rail-translate").querySelectorAll(".rail-language")).toHaveLength(10);
    expect(tid("rail-language-ja").textContent).toBe("日本語");
  });
});

describe("the history panel", () => {
  const conversation = stored({
    messages: [
      message("q1", "user", "Why us?"),
      message("a1", "assistant", "Because **you** build compilers."),
      message("q2", "user", "Salary?"),
      message("q3", "user", "Start date?"),
      message("a3", "assistant", "<img src=x onerror=alert(1)>In March."),
    ],
  });

  it("pairs each question with the answer right after it", () => {
    expect(questionCards(toConversationRecord(conversation))).toEqual([
      { id: "q1", question: "Why us?", answer: "Because **you** build compilers." },
      { id: "q2", question: "Salary?", answer: null },
      { id: "q3", question: "Start date?", answer: "<img src=x onerror=alert(1)>In March." },
    ]);
  });

  it("lists the listen conversations each time it opens; a pick opens it read-only and close returns to the list", async () => {
    backend.reply("get_conversations", [conversation]);
    show();
    await settle();
    await click("rail-button-history");
    await click("rail-button-history");
    await click("rail-button-history");
    expect(backend.callsOf("get_conversations").length).toBeGreaterThanOrEqual(2);
    await settle();
    fireEvent.click(screen.getAllByTestId("conversation-pick")[0]);
    await settle();
    const view = tid("rail-history-conversation");
    expect(view.querySelector("h2")!.textContent).toBe("Interview at Acme");
    const cards = screen.getAllByTestId("rail-history-card");
    expect(cards.map((c) => c.querySelector(".rail-question")!.textContent)).toEqual(["Why us?", "Salary?", "Start date?"]);
    expect(cards[0].querySelector("strong")!.textContent).toBe("you");
    expect(cards[1].querySelector(".rail-answer")).toBeNull();
    expect(view.querySelector("img")).toBeNull();
    await click("rail-history-close");
    expect(screen.getByTestId("conversation-history")).toBeTruthy();
  });
});

describe("the context panel", () => {
  async function openContext() {
    show();
    await settle();
    await click("rail-button-context");
    await settle();
  }
  const openPreferences = async () => {
    fireEvent.click(tid("rail-preferences"));
    await settle();
  };
  const pressed = (name: string) => [...tid("rail-preferences-popover").querySelectorAll(`[data-testid^="rail-pref-${name}-"]`)].filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.textContent);

  it("reads the stored preferences over the defaults; a click sends that one field; a cleared context resets them", async () => {
    await openContext();
    await openPreferences();
    expect([pressed("responseStyle"), pressed("vocabularyLevel"), pressed("responseLength")]).toEqual([["Structured"], ["Intermediate"], ["Balanced"]]);
    await click("rail-pref-responseLength-long");
    expect(sentTo("update_listen_context")).toEqual([{ context: { responseLength: "long" } }]);
    expect(pressed("responseLength")).toEqual(["Long"]);
    act(() => backend.emit("listencontext:cleared", null, "listenrail"));
    expect([pressed("responseStyle"), pressed("responseLength")]).toEqual([["Natural"], ["Balanced"]]);
  });

  it("a failed preference write is not reported", async () => {
    backend.fail("update_listen_context", "nope");
    await openContext();
    await openPreferences();
    await click("rail-pref-vocabularyLevel-advanced");
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(toasts()).toEqual([]);
  });

  it("the résumé button shows whether one is stored; an upload refreshes it and the text sent to the model", async () => {
    let doc: string | null = null;
    backend.reply("get_resume_context", () => doc);
    backend.reply("plugin:dialog|open", "/home/u/cv.pdf");
    backend.reply("upload_resume", () => ((doc = "Ada Lovelace, engineer"), { fileName: "cv.pdf", updatedAt: 1, thumbnail: null }));
    await openContext();
    expect([tid("rail-resume").dataset.stored, tid("rail-resume").title]).toEqual(["false", "Upload resume"]);
    backend.reply("get_resume_status", { fileName: "cv.pdf", updatedAt: 1, thumbnail: null });
    await click("rail-resume");
    expect([tid("rail-resume").dataset.stored, tid("rail-resume").title]).toEqual(["true", "Replace"]);
    fireEvent.input(tid("chat-input"), { target: { value: "Hello" } });
    await click("chat-send");
    const [args] = sentTo("stream_chat") as Array<{ messages: Array<{ content: string }> }>;
    expect(args.messages[0].content.endsWith("ATTACHED DOCUMENT CONTENT:\nAda Lovelace, engineer")).toBe(true);
  });

  it("an upload failure shows its text and leaves everything as it was", async () => {
    backend.reply("plugin:dialog|open", "/home/u/empty.docx");
    backend.fail("upload_context_attachment", "The document holds no text");
    await openContext();
    await click("rail-add-attachment");
    await settle();
    expect(toasts()).toEqual(["error: The document holds no text"]);
    expect(screen.queryByTestId("rail-attachments")).toBeNull();
    expect((tid("rail-add-attachment") as HTMLButtonElement).disabled).toBe(false);
  });

  it("attachments show as chips; removing one refreshes the text sent next; chips hide after a message", async () => {
    let list = [
      { id: 1, fileName: "posting.pdf", updatedAt: 1, thumbnail: null },
      { id: 2, fileName: "notes.docx", updatedAt: 1, thumbnail: null },
    ];
    backend.reply("get_context_attachments", () => list);
    backend.reply("get_resume_context", () => list.map((a) => a.fileName).join("\n"));
    backend.reply("clear_context_attachment", (a: { attachmentId: number }) => void (list = list.filter((x) => x.id !== a.attachmentId)));
    await openContext();
    const chips = () => screen.queryAllByTestId("rail-attachment").map((c) => c.textContent);
    expect(chips()).toEqual(["posting.pdf", "notes.docx"]);
    fireEvent.click(within(screen.getAllByTestId("rail-attachment")[0]).getByRole("button", { name: "Remove" }));
    await settle();
    expect(sentTo("clear_context_attachment")).toEqual([{ attachmentId: 1 }]);
    expect(chips()).toEqual(["notes.docx"]);
    fireEvent.input(tid("chat-input"), { target: { value: "Hello" } });
    await click("chat-send");
    const [args] = sentTo("stream_chat") as Array<{ messages: Array<{ content: string }> }>;
    expect(args.messages[0].content.endsWith("ATTACHED DOCUMENT CONTENT:\nnotes.docx")).toBe(true);
    expect(chips()).toEqual([]);
  });

  it("a LinkedIn address saved in its popover becomes a chip, reaches the model, and the chip clears it", async () => {
    await openContext();
    fireEvent.click(tid("rail-linkedin"));
    await settle();
    const save = tid("rail-linkedin-save") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.input(tid("rail-linkedin-input"), { target: { value: "  https://www.linkedin.com/in/ada  " } });
    expect(save.disabled).toBe(false);
    fireEvent.keyDown(tid("rail-linkedin-input"), { key: "Enter" });
    await settle();
    expect(screen.queryByTestId("rail-linkedin-popover")).toBeNull();
    expect(tid("rail-linkedin-chip").title).toBe("https://www.linkedin.com/in/ada");
    fireEvent.input(tid("chat-input"), { target: { value: "Hello" } });
    await click("chat-send");
    const [args] = sentTo("stream_chat") as Array<{ messages: Array<{ content: string }> }>;
    expect(args.messages[0].content.endsWith("\n\nLinkedIn: https://www.linkedin.com/in/ada")).toBe(true);
    await click("rail-linkedin-chip");
    fireEvent.click(tid("rail-linkedin"));
    await settle();
    expect((tid("rail-linkedin-input") as HTMLInputElement).value).toBe("");
  });

  it.each([
    [null, "success: Context applied"],
    ["stored context refused", "error: Context update failed"],
  ])("a ready reply offers Apply, which stores its context (failure %s)", async (failure, toast) => {
    if (failure) backend.fail("update_listen_context", failure);
    await openContext();
    expect(screen.queryByTestId("rail-apply")).toBeNull();
    fireEvent.input(tid("chat-input"), { target: { value: "Senior role at Acme" } });
    await click("chat-send");
    act(() => backend.emit("text-chat-chunk", '```json\n{"message":"Ready.","status":"ready","choices":[],"context":"Senior engineer at Acme"}\n```', "listenrail"));
    act(() => backend.emit("text-chat-end", { success: true }, "listenrail"));
    await settle();
    expect(tid("chat-messages").textContent).toContain("Senior engineer at Acme");
    await click("rail-apply");
    await settle();
    expect(sentTo("update_listen_context")).toEqual([{ context: { description: "Senior engineer at Acme" } }]);
    expect(toasts()).toEqual([toast]);
    // The pending context stays after a failure, so Apply can be tried again.
    expect(screen.getByTestId("rail-apply")).toBeTruthy();
  });

  it("choices show as chips and fill the input; the streaming bubble hides JSON until it parses", async () => {
    await openContext();
    fireEvent.input(tid("chat-input"), { target: { value: "Interview" } });
    await click("chat-send");
    act(() => backend.emit("text-chat-chunk", '{"message":"Do you have', "listenrail"));
    expect(screen.queryByTestId("chat-stream")).toBeNull();
    act(() => backend.emit("text-chat-chunk", ' the posting?","status":"needs_input","choices":["I have the job posting","I don\'t have it"]}', "listenrail"));
    expect(tid("chat-stream").textContent).toBe("Do you have the posting?");
    act(() => backend.emit("text-chat-end", { success: true }, "listenrail"));
    await settle();
    const chips = within(tid("chat-suggestions")).getAllByRole("button");
    expect(chips.map((c) => c.textContent)).toEqual(["I have the job posting", "I don't have it"]);
    await act(async () => fireEvent.click(chips[1]));
    expect((tid("chat-input") as HTMLTextAreaElement).value).toBe("I don't have it");
  });

  it.each([
    [null, "success: Context cleared"],
    ["locked", "error: Context could not be cleared"],
  ])("Clear empties the stored context and resets the preferences (failure %s)", async (failure, toast) => {
    if (failure) backend.fail("clear_listen_context", failure);
    await openContext();
    await click("rail-context-clear");
    await settle();
    expect(sentTo("clear_listen_context")).toHaveLength(1);
    expect(toasts()).toEqual([toast]);
    await openPreferences();
    expect(screen.getByTestId("rail-pref-responseStyle-natural").getAttribute("aria-pressed")).toBe(String(!failure));
  });

  it("a panel reopened during a reply stays busy until the stream command settles", async () => {
    let settleStream!: () => void;
    backend.reply("stream_chat", () => new Promise<null>((r) => (settleStream = () => r(null))));
    await openContext();
    fireEvent.input(tid("chat-input"), { target: { value: "First" } });
    await click("chat-send");
    await click("rail-button-context");
    await click("rail-button-context");
    expect(tid("rail-setup-chat").dataset.busy).toBe("true");
    fireEvent.input(tid("chat-input"), { target: { value: "Second" } });
    expect((tid("chat-send") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => settleStream());
    await settle();
    expect(tid("rail-setup-chat").dataset.busy).toBe("false");
    expect(sentTo("stream_chat")).toHaveLength(1);
  });
});
