// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatViewMessage, ConversationRecord } from "../../api/conversations";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { ChatInterface, type ChatInterfaceProps } from "./ChatInterface";

// Every block the markdown renderer is asked to draw.
const drawn = vi.hoisted(() => [] as string[]);
vi.mock("react-markdown", async (importOriginal) => {
  const real = await importOriginal<typeof import("react-markdown")>();
  const Markdown = (props: Parameters<typeof real.default>[0]) => {
    drawn.push(String(props.children));
    return real.default(props);
  };
  return { ...real, default: Markdown };
});

let backend: MockBackend;

beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  localStorage.clear();
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en", selectedModels: {} });
  backend = new MockBackend();
  backend.install("input");
  for (const c of ["open_input_history_window", "close_input_history_window", "open_context_history_window", "close_context_history_window"]) backend.reply(c, null);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const base: ChatInterfaceProps = { inputText: "", setInputText: () => {}, onSubmit: () => {} };
const mount = (props: Partial<ChatInterfaceProps> = {}) => render(<ChatInterface {...base} {...props} />);
const box = () => screen.getByTestId("chat-input") as HTMLTextAreaElement;

describe("the message list", () => {
  const messages: ChatViewMessage[] = [
    { id: "1", content: "What is **bold**?", from: "user", timestamp: new Date(1) },
    { id: "2", content: "It is **strong** text.", from: "assistant", timestamp: new Date(2) },
  ];

  it("is a log: user text plain on the end side, assistant text through the markdown view on the start side", () => {
    mount({ messages, textChatResponse: "Streaming *now*", isTextChatting: true });
    const log = screen.getByRole("log");
    const rows = [...log.querySelectorAll("[data-from]")].map((r) => [r.getAttribute("data-from"), r.textContent]);
    expect(rows).toEqual([
      ["user", "What is **bold**?ME"],
      ["assistant", expect.stringContaining("It is")],
      ["assistant", expect.stringContaining("Streaming")],
    ]);
    // The user's own words are shown as typed; the assistant's go through the markdown view.
    expect(log.querySelector(".chat-plain")?.textContent).toBe("What is **bold**?");
    expect(rows[1][1]).toContain("strong");
    expect(screen.queryByTestId("chat-empty")).toBeNull();
  });

  it("a reopened conversation of 50 answers draws each block once, and typing or a streamed reply draws none of them again", () => {
    const answers: ChatViewMessage[] = Array.from({ length: 50 }, (_, i) => ({
      id: `a${i}`,
      content: `Answer ${i}.\n\n- point one of ${i}\n- point two of ${i}`,
      from: "assistant",
      timestamp: new Date(i),
    }));
    drawn.length = 0;
    const view = mount({ messages: answers });
    expect(drawn).toHaveLength(150);
    expect(new Set(drawn).size).toBe(150);
    drawn.length = 0;
    view.rerender(<ChatInterface {...base} messages={answers} inputText="typing" />);
    view.rerender(<ChatInterface {...base} messages={answers} inputText="typing" isTextChatting textChatResponse="A reply" />);
    view.rerender(<ChatInterface {...base} messages={answers} inputText="typing" isTextChatting textChatResponse="A reply that grows" />);
    expect(drawn).toEqual(["A reply", "A reply that grows"]);
  });

  it("the empty state shows only while nothing is shown", () => {
    const view = mount({ emptyStateTitle: "What can I help you with?", emptyStateDescription: "Ask away" });
    expect(screen.getByTestId("chat-empty").textContent).toBe("What can I help you with?Ask away");
    view.rerender(<ChatInterface {...base} emptyStateTitle="What can I help you with?" isTextChatting />);
    expect(screen.queryByTestId("chat-empty")).toBeNull();
    expect(screen.getByTestId("chat-waiting").textContent).toContain("Thinking...");
  });

  it("user avatars are neutral when asked", () => {
    mount({ messages: [messages[0]], neutralUserMessages: true });
    expect(screen.getByText("ME").className).toContain("neutral");
  });
});

describe("the submit guard", () => {
  function Harness(props: Partial<ChatInterfaceProps> & { onSubmit: () => void; start?: string }) {
    const [text, setText] = useState(props.start ?? "a question");
    return <ChatInterface {...base} {...props} inputText={text} setInputText={setText} />;
  }

  it.each<[string, Partial<ChatInterfaceProps> & { start?: string }, (el: HTMLTextAreaElement) => void, boolean]>([
    ["Enter", {}, (el) => fireEvent.keyDown(el, { key: "Enter" }), true],
    ["the round button", {}, () => fireEvent.click(screen.getByTestId("chat-send")), true],
    ["Shift+Enter", {}, (el) => fireEvent.keyDown(el, { key: "Enter", shiftKey: true }), false],
    ["Enter during a composition", {}, (el) => { fireEvent.compositionStart(el); fireEvent.keyDown(el, { key: "Enter" }); }, false],
    ["Enter after the composition ended", {}, (el) => { fireEvent.compositionStart(el); fireEvent.compositionEnd(el); fireEvent.keyDown(el, { key: "Enter" }); }, true],
    ["Enter that the engine marks as composing", {}, (el) => fireEvent.keyDown(el, { key: "Enter", isComposing: true }), false],
    ["Enter while an answer is awaited", { isTextChatting: true }, (el) => fireEvent.keyDown(el, { key: "Enter" }), false],
    ["Enter while capturing", { isCapturing: true }, (el) => fireEvent.keyDown(el, { key: "Enter" }), false],
    ["Enter while analysing", { isAnalyzing: true }, (el) => fireEvent.keyDown(el, { key: "Enter" }), false],
    ["Enter on a blank box", { start: "   " }, (el) => fireEvent.keyDown(el, { key: "Enter" }), false],
    ["the form submitted on a blank box", { start: " " }, (el) => fireEvent.submit(el.form!), false],
  ])("%s submits: %s", (_what, props, act, submits) => {
    const onSubmit = vi.fn();
    render(<Harness {...props} onSubmit={onSubmit} />);
    act(box());
    expect(onSubmit).toHaveBeenCalledTimes(submits ? 1 : 0);
  });

  it("typing goes to the owner", () => {
    const setInputText = vi.fn();
    mount({ setInputText });
    fireEvent.input(box(), { target: { value: "hello" } });
    expect(setInputText).toHaveBeenLastCalledWith("hello");
  });
});

describe("slow hints", () => {
  const textHint = "First token is slower than usual, response is on the way...";
  const visionHint = "Still analyzing screenshot details...";

  it("the text hint comes 3,500 ms into a wait without text, and goes with the first text", () => {
    vi.useFakeTimers();
    const view = mount({ isTextChatting: true });
    act(() => vi.advanceTimersByTime(3_499));
    expect(screen.queryByText(textHint)).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText(textHint)).toBeTruthy();
    view.rerender(<ChatInterface {...base} isTextChatting textChatResponse="Here" />);
    expect(screen.queryByText(textHint)).toBeNull();
  });

  it("the vision hint comes 4,500 ms into an analysis without text; capturing shows its own label", () => {
    vi.useFakeTimers();
    const view = mount({ isCapturing: true });
    expect(screen.getByTestId("chat-waiting").textContent).toBe("Capturing screen…");
    view.rerender(<ChatInterface {...base} isAnalyzing />);
    act(() => vi.advanceTimersByTime(4_499));
    expect(screen.getByTestId("chat-waiting").textContent).toBe("Thinking...");
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByTestId("chat-waiting").textContent).toBe(`Thinking...${visionHint}`);
  });

  it("a new wait starts its count again", () => {
    vi.useFakeTimers();
    const view = mount({ isTextChatting: true });
    act(() => vi.advanceTimersByTime(3_000));
    view.rerender(<ChatInterface {...base} />);
    view.rerender(<ChatInterface {...base} isTextChatting />);
    act(() => vi.advanceTimersByTime(3_000));
    expect(screen.queryByText(textHint)).toBeNull();
  });
});

describe("sticking to the bottom", () => {
  // jsdom lays nothing out: the list gets a fixed box and content height.
  function sized() {
    const list = screen.getByRole("log");
    Object.defineProperty(list, "scrollHeight", { configurable: true, value: 1_000 });
    Object.defineProperty(list, "clientHeight", { configurable: true, value: 200 });
    return list;
  }
  const frames = () => act(() => vi.advanceTimersByTime(40));
  const scrollTo = (list: HTMLElement, top: number) => {
    list.scrollTop = top;
    fireEvent.scroll(list);
  };

  it("follows the text while within 48 px of the end, stops when scrolled away, and a new stream brings it back", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "Date"] });
    const view = mount({ isTextChatting: true });
    const list = sized();
    view.rerender(<ChatInterface {...base} isTextChatting textChatResponse="a" />);
    frames();
    expect(list.scrollTop).toBe(1_000);

    scrollTo(list, 752);
    view.rerender(<ChatInterface {...base} isTextChatting textChatResponse="ab" />);
    frames();
    expect(list.scrollTop).toBe(1_000);

    scrollTo(list, 751);
    view.rerender(<ChatInterface {...base} isTextChatting textChatResponse="abc" />);
    frames();
    expect(list.scrollTop).toBe(751);

    view.rerender(<ChatInterface {...base} textChatResponse="" messages={[{ id: "a", content: "abc", from: "assistant", timestamp: new Date(1) }]} />);
    frames();
    expect(list.scrollTop).toBe(751);
    view.rerender(<ChatInterface {...base} isTextChatting messages={[{ id: "a", content: "abc", from: "assistant", timestamp: new Date(1) }]} />);
    frames();
    expect(list.scrollTop).toBe(1_000);
  });
});

describe("suggestion chips", () => {
  it("a click hands over the chip's text; hidden when told or empty", () => {
    const onSuggestionClick = vi.fn();
    const view = mount({ suggestions: ["Explain the complexity", "Edge cases"], onSuggestionClick });
    fireEvent.click(screen.getByText("Edge cases"));
    expect(onSuggestionClick).toHaveBeenCalledWith("Edge cases");
    view.rerender(<ChatInterface {...base} suggestions={["x"]} showSuggestions={false} />);
    expect(screen.queryByTestId("chat-suggestions")).toBeNull();
    view.rerender(<ChatInterface {...base} suggestions={[]} />);
    expect(screen.queryByTestId("chat-suggestions")).toBeNull();
  });
});

describe("the toolbar", () => {
  const record: ConversationRecord = { id: "c9", title: "Old", type: "ask", createdAt: 1, updatedAt: 1, messages: [], metadata: { totalTokens: 0, pinned: false } };

  it("the listen-context toggle keeps its own state when not owned, and is off while busy", () => {
    const view = mount();
    const toggle = screen.getByTestId("chat-listen-context");
    expect(toggle.getAttribute("aria-pressed")).toBe("true");
    expect(toggle.getAttribute("aria-label")).toBe("Listen context enabled - AI will see the current transcript");
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-pressed")).toBe("false");
    expect(toggle.getAttribute("aria-label")).toBe("Listen context disabled");
    view.rerender(<ChatInterface {...base} isTextChatting />);
    expect((screen.getByTestId("chat-listen-context") as HTMLButtonElement).disabled).toBe(true);
  });

  it("an owned toggle reports to its owner", () => {
    const onIncludeListenContextChange = vi.fn();
    mount({ includeListenContext: false, onIncludeListenContextChange });
    fireEvent.click(screen.getByTestId("chat-listen-context"));
    expect(onIncludeListenContextChange).toHaveBeenCalledWith(true);
  });

  it.each([
    ["input", "open_input_history_window", "close_input_history_window"],
    ["context", "open_context_history_window", "close_context_history_window"],
  ] as const)("the history toggle of anchor %s opens and closes its window", async (anchor, open, close) => {
    mount({ showConversationSidebar: true, historyWindowAnchor: anchor });
    const toggle = screen.getByTestId("chat-history");
    expect(toggle.getAttribute("aria-label")).toBe("Open sidebar");
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-label")).toBe("Close sidebar");
    fireEvent.click(toggle);
    await waitFor(() => expect(backend.calls.map((c) => c.command).filter((c) => c.includes("history"))).toEqual([open, close]));
  });

  it("after the window was hidden with its history open, the first click opens the history again", async () => {
    mount({ showConversationSidebar: true, historyWindowAnchor: "input" });
    const toggle = screen.getByTestId("chat-history");
    fireEvent.click(toggle);
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    visibility.mockReturnValue("visible");
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(toggle.getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(toggle);
    await waitFor(() => expect(backend.calls.map((c) => c.command).filter((c) => c.includes("history"))).toEqual(["open_input_history_window", "open_input_history_window"]));
  });

  it("a conversation picked in the history window turns the toggle off and goes to the owner; anything else is ignored", async () => {
    const onConversationSelected = vi.fn();
    mount({ showConversationSidebar: true, onConversationSelected });
    await waitFor(() => expect(backend.listenerCount("conversationhistory:selected")).toBe(1));
    fireEvent.click(screen.getByTestId("chat-history"));
    const history = backend.window("inputhistory");
    await act(() => history.invoke("plugin:event|emit_to", { target: "input", event: "conversationhistory:selected", payload: { id: 3 } }));
    expect(onConversationSelected).not.toHaveBeenCalled();
    expect(screen.getByTestId("chat-history").getAttribute("aria-pressed")).toBe("true");
    // Sent to another window's owner: not this one's.
    await act(() => history.invoke("plugin:event|emit_to", { target: "context", event: "conversationhistory:selected", payload: record }));
    expect(onConversationSelected).not.toHaveBeenCalled();
    await act(() => history.invoke("plugin:event|emit_to", { target: "input", event: "conversationhistory:selected", payload: record }));
    expect(onConversationSelected).toHaveBeenCalledWith(record);
    expect(screen.getByTestId("chat-history").getAttribute("aria-pressed")).toBe("false");
  });

  it("the capture-again button calls its owner and spins while busy", () => {
    const onVisionRefresh = vi.fn();
    const view = mount({ showVisionRefresh: true, onVisionRefresh, modelContext: "vision-response" });
    fireEvent.click(screen.getByTestId("chat-vision-refresh"));
    expect(onVisionRefresh).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("model-selector-vision")).toBeTruthy();
    view.rerender(<ChatInterface {...base} showVisionRefresh onVisionRefresh={onVisionRefresh} isAnalyzing />);
    const button = screen.getByTestId("chat-vision-refresh") as HTMLButtonElement;
    expect([button.disabled, button.className]).toEqual([true, "chat-tool spinning"]);
  });

  it("the model selector is there unless told otherwise, off while busy", () => {
    const view = mount({ isTextChatting: true });
    expect((screen.getByTestId("model-selector-ask") as HTMLButtonElement).disabled).toBe(true);
    view.rerender(<ChatInterface {...base} showModelSelector={false} />);
    expect(screen.queryByTestId("model-selector-ask")).toBeNull();
  });

  it("tooltips show while the pointer is on a tool or it holds the focus", async () => {
    mount({ showConversationSidebar: true });
    const tool = screen.getByTestId("chat-history");
    fireEvent.mouseEnter(tool.parentElement!);
    expect((await screen.findByRole("tooltip")).textContent).toBe("Open sidebar");
    fireEvent.mouseLeave(tool.parentElement!);
    expect(screen.queryByRole("tooltip", { hidden: true })).toBeNull();
    fireEvent.focus(screen.getByTestId("chat-listen-context"));
    expect((await screen.findByRole("tooltip")).textContent).toBe("Listen context enabled - AI will see the current transcript");
    fireEvent.keyDown(screen.getByTestId("chat-listen-context"), { key: "Escape" });
    expect(screen.queryByRole("tooltip", { hidden: true })).toBeNull();
  });
});
