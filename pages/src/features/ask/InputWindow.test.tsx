// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { InputWindow, type InputWindowProps } from "./InputWindow";

let backend: MockBackend;
// The window's size in physical pixels, as the shell reports it after each change.
let size: { width: number; height: number };
const SCALE = 2;

beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  localStorage.clear();
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en" });
  size = { width: 600 * SCALE, height: 700 * SCALE };
  backend = new MockBackend();
  backend.install("input");
  backend
    .reply("plugin:window|inner_size", () => ({ ...size }))
    .reply("plugin:window|scale_factor", SCALE)
    .reply("plugin:window|set_size", (a: unknown) => {
      const { width, height } = a as { width: number; height: number };
      size = { width, height };
      return null;
    })
    .reply("close_input_window", null);
  // jsdom lays nothing out: every part measures 0, so the fitted height is the 400 floor.
  Object.defineProperty(window, "innerHeight", { configurable: true, value: 700 });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
// The window's size queue outlives a test: let the requests a test left in it finish on its clock.
afterEach(async () => {
  cleanup();
  if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(2000);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const props: InputWindowProps = {
  isTextChatting: false,
  textChatResponse: "",
  inputText: "",
  setInputText: () => {},
  onSendText: () => {},
  includeListenContext: true,
  setIncludeListenContext: () => {},
  chatMessages: [],
  activeConversationId: null,
  onConversationSelected: () => {},
};
const resizes = () => backend.callsOf("plugin:window|set_size");

describe("the Ask page", () => {
  it.each([
    ["idle", false, "", "ready", "Ready"],
    ["awaiting, no text yet", true, "", "thinking", "Thinking…"],
    ["awaiting, text arriving", true, "Hel", "responding", "Responding…"],
    ["ended with an error text", false, "Error sending the message.", "ready", "Ready"],
  ])("status when %s", (_what, isTextChatting, textChatResponse, tone, text) => {
    render(<InputWindow {...props} isTextChatting={isTextChatting} textChatResponse={textChatResponse} />);
    const status = screen.getByTestId("ask-status");
    expect([status.dataset.tone, status.textContent]).toEqual([tone, text]);
  });

  it("shows its title, placeholder and empty state, and closes through its owner", () => {
    const onClose = vi.fn();
    render(<InputWindow {...props} onClose={onClose} />);
    expect(screen.getByTestId("window-titlebar").textContent).toContain("Ask");
    expect(screen.getByPlaceholderText("Ask anything...")).toBeTruthy();
    expect(screen.getByTestId("chat-empty").textContent).toBe("What can I help you with?Ask a question, Dorv answers right away.");
    fireEvent.click(screen.getByTitle("Close"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("a submit sends the trimmed text and empties the box", () => {
    const onSendText = vi.fn();
    const setInputText = vi.fn();
    render(<InputWindow {...props} inputText="  why?  " onSendText={onSendText} setInputText={setInputText} />);
    fireEvent.keyDown(screen.getByTestId("chat-input"), { key: "Enter" });
    expect(onSendText).toHaveBeenCalledWith("why?");
    expect(setInputText).toHaveBeenCalledWith("");
  });
});

describe("the height fit", () => {
  const answerOf = (n: number) => "x".repeat(n);

  it("fits 300 ms after mount, in physical pixels", async () => {
    vi.useFakeTimers();
    render(<InputWindow {...props} />);
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(resizes()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(resizes()).toEqual([{ width: 600 * SCALE, height: 400 * SCALE, physical: true }]);
  });

  it("leaves a page within 10 px of the target alone", async () => {
    vi.useFakeTimers();
    Object.defineProperty(window, "innerHeight", { configurable: true, value: 410 });
    const view = render(<InputWindow {...props} />);
    await act(() => vi.advanceTimersByTimeAsync(400));
    view.rerender(<InputWindow {...props} chatMessages={[{ id: "1", content: "q", from: "user", timestamp: new Date(1) }]} />);
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(resizes()).toEqual([]);
  });

  it("while an answer streams, fits at most once per 150 ms, the last change always fitted", async () => {
    vi.useFakeTimers();
    const view = render(<InputWindow {...props} isTextChatting />);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(resizes()).toHaveLength(1);
    // Ten deltas 10 ms apart: the first fits at once, the rest make one trailing fit.
    for (let i = 1; i <= 10; i++) {
      view.rerender(<InputWindow {...props} isTextChatting textChatResponse={answerOf(i)} />);
      await act(() => vi.advanceTimersByTimeAsync(10));
    }
    expect(resizes()).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(resizes()).toHaveLength(3);
  });

  it("when not streaming, each change fits at once", async () => {
    vi.useFakeTimers();
    const view = render(<InputWindow {...props} />);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    for (let i = 1; i <= 3; i++) {
      view.rerender(<InputWindow {...props} chatMessages={Array.from({ length: i }, (_, k) => ({ id: `${k}`, content: "m", from: "user" as const, timestamp: new Date(k) }))} />);
      await act(() => vi.advanceTimersByTimeAsync(10));
    }
    // The requests then take their turns in the window's size queue.
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(resizes()).toHaveLength(4);
  });

  it("stops for good once the user takes the resize grip", async () => {
    vi.useFakeTimers();
    const view = render(<InputWindow {...props} />);
    fireEvent.mouseDown(screen.getByTestId("ask-resize").firstElementChild!, { button: 0, screenX: 10, screenY: 10 });
    fireEvent.mouseUp(window, { button: 0 });
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    view.rerender(<InputWindow {...props} textChatResponse={answerOf(120)} />);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(resizes().filter((r) => (r as { height: number }).height === 400 * SCALE)).toEqual([]);
  });
});
