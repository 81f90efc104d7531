// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { ContextWindow, type ContextWindowProps } from "./ContextWindow";
import { MODE_KEY, VisionConversation, type VisionStorage } from "./visionAnalysis";
import { VisionHeightFit } from "./visionFit";

beforeAll(async () => {
  await loadLanguage("en");
});
let backend: MockBackend;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  localStorage.clear();
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en" });
  backend = new MockBackend();
  backend.install("context");
  backend.reply("get_conversations", []).reply("plugin:window|set_size", null);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const kept: string[] = [];
const storage: VisionStorage = {
  generateTitle: async () => "Screen",
  createConversation: async (_t, type, first) => (kept.push(`create ${type} ${first?.content}`), { id: "v1" } as never),
  addMessage: async (id, m) => (kept.push(`add ${id} ${m.role}:${m.content}`), { ...m, id: "m" }),
};

function view(over: Partial<ContextWindowProps> = {}) {
  kept.length = 0;
  let conversationId: string | null = null;
  const onAnalyzeClick = vi.fn();
  const props: ContextWindowProps = {
    isCapturing: false,
    isAnalyzing: false,
    customPrompt: "",
    setCustomPrompt: () => {},
    chatResponse: "",
    onAnalyzeClick,
    activeConversationId: null,
    onActiveConversationIdChange: (id) => (conversationId = id),
    conversation: new VisionConversation(() => storage, () => conversationId, (id) => (conversationId = id)),
    ...over,
  };
  const r = render(<ContextWindow {...props} />);
  return { ...r, onAnalyzeClick, props };
}

describe("the Vision page", () => {
  it.each([
    [{ isCapturing: true }, "capturing", "Capturing screen…"],
    [{ isAnalyzing: true }, "analyzing", "Analyzing…"],
    [{}, "ready", "Ready"],
  ])("status line for %j", (state, tone, text) => {
    view(state);
    const status = screen.getByTestId("vision-status");
    expect(status.dataset.tone).toBe(tone);
    expect(status.textContent).toBe(text);
  });

  it.each([
    { mode: null, response: "", chat: true },
    { mode: "auto", response: "", chat: false },
    { mode: "auto", response: "An editor", chat: true },
    { mode: "bogus", response: "", chat: true },
  ])("mode $mode with analysis '$response': chat view $chat", ({ mode, response, chat }) => {
    if (mode) localStorage.setItem(MODE_KEY, mode);
    view({ chatResponse: response, isWindowVisible: false });
    expect(screen.queryByTestId("vision-waiting") === null).toBe(chat);
    if (!chat) expect(screen.getByTestId("vision-waiting").textContent).toContain("Waiting for first analysis...");
    expect(screen.getByTestId("vision-mode").textContent).toBe(mode === "auto" ? "Auto" : "On question");
    // The screen, not the live transcript, is what the window asks about.
    expect(screen.queryByTestId("chat-listen-context")).toBeNull();
  });

  it.each([
    { name: "auto, shown, nothing on screen", mode: "auto", visible: true, response: "", error: false, calls: [1, 2] },
    { name: "auto, hidden", mode: "auto", visible: false, response: "", error: false, calls: [0, 0] },
    { name: "auto, an error text shown", mode: "auto", visible: true, response: "An error occurred", error: true, calls: [0, 0] },
    { name: "on-question, nothing on screen", mode: "on-question", visible: true, response: "", error: false, calls: [0, 0] },
  ])("analyses started: $name", ({ mode, visible, response, error, calls }) => {
    localStorage.setItem(MODE_KEY, mode);
    const { onAnalyzeClick } = view({ isWindowVisible: visible, chatResponse: response, chatResponseIsError: error });
    expect(onAnalyzeClick).toHaveBeenCalledTimes(calls[0]);
    act(() => void vi.advanceTimersByTime(5000));
    expect(onAnalyzeClick).toHaveBeenCalledTimes(calls[1]);
  });

  it("showing the window in auto mode starts an analysis", () => {
    localStorage.setItem(MODE_KEY, "auto");
    const { onAnalyzeClick, rerender, props } = view({ isWindowVisible: false });
    expect(onAnalyzeClick).not.toHaveBeenCalled();
    rerender(<ContextWindow {...props} isWindowVisible />);
    expect(onAnalyzeClick).toHaveBeenCalledTimes(1);
  });

  it("shown again in auto mode while a follow-up streams, it analyses only once the reply has ended", async () => {
    localStorage.setItem(MODE_KEY, "auto");
    backend.reply("get_auth_state", { isAuthenticated: true, token: "tok" }).reply("stream_chat", () => {
      backend.emit("text-chat-chunk", "It is ", "context");
      return null;
    });
    let text = "";
    const setCustomPrompt = (t: string) => (text = t);
    const { onAnalyzeClick, rerender, props } = view({ chatResponse: "A terminal.", setCustomPrompt });
    const shown = (over: Partial<ContextWindowProps>) => rerender(<ContextWindow {...props} customPrompt={text} {...over} />);
    await vi.waitFor(() => expect(backend.listenerCount("text-chat-end")).toBe(1));
    fireEvent.input(screen.getByTestId("chat-input"), { target: { value: "Which shell?" } });
    shown({ chatResponse: "A terminal." });
    fireEvent.keyDown(screen.getByTestId("chat-input"), { key: "Enter" });
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    // Hidden (the analysis is cleared) and shown again while the reply is still coming.
    shown({ chatResponse: "", isWindowVisible: false });
    shown({ chatResponse: "", isWindowVisible: true });
    act(() => void vi.advanceTimersByTime(5000));
    expect(onAnalyzeClick).not.toHaveBeenCalled();
    act(() => backend.emit("text-chat-chunk", "zsh.", "context"));
    act(() => backend.emit("text-chat-end", { success: true }, "context"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(kept).toEqual(["create vision Which shell?", "add v1 assistant:It is zsh."]);
    expect(onAnalyzeClick).toHaveBeenCalledTimes(1);
  });

  it("the capture-again button empties the follow-ups and starts one analysis; it is off while busy", async () => {
    backend.reply("get_auth_state", { isAuthenticated: true, token: "tok" }).reply("stream_chat", () => {
      backend.emit("text-chat-chunk", "It is zsh.", "context");
      backend.emit("text-chat-end", { success: true }, "context");
      return null;
    });
    let text = "";
    const setCustomPrompt = (t: string) => (text = t);
    const { onAnalyzeClick, rerender, props } = view({ isAnalyzing: true, setCustomPrompt });
    const shown = (over: Partial<ContextWindowProps>) => rerender(<ContextWindow {...props} isAnalyzing={false} customPrompt={text} {...over} />);
    // The analysis ends, then a follow-up is asked and answered.
    shown({ chatResponse: "A terminal." });
    await vi.waitFor(() => expect(backend.listenerCount("text-chat-end")).toBe(1));
    fireEvent.input(screen.getByTestId("chat-input"), { target: { value: "Which shell?" } });
    shown({ chatResponse: "A terminal.", isAnalyzing: false });
    fireEvent.keyDown(screen.getByTestId("chat-input"), { key: "Enter" });
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    const log = () => screen.getByRole("log").textContent ?? "";
    expect(log()).toContain("It is zsh.");
    expect(kept).toEqual(["create vision Which shell?", "add v1 assistant:It is zsh."]);

    fireEvent.click(screen.getByTestId("chat-vision-refresh"));
    expect(onAnalyzeClick).toHaveBeenCalledTimes(1);
    expect(log()).not.toContain("Which shell?");
    expect(log()).not.toContain("It is zsh.");

    shown({ chatResponse: "", isCapturing: true });
    expect((screen.getByTestId("chat-vision-refresh") as HTMLButtonElement).disabled).toBe(true);
  });

  it("the mode choice is disabled while busy", () => {
    view({ isAnalyzing: true });
    expect((screen.getByTestId("vision-mode") as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("the height fit", () => {
  // Parts that sum with the fixed 40 to the wanted target, inside 400..480.
  const parts = (target: number) => ({ titleBar: 0, inputSection: 0, messageList: target - 40 });
  it.each([
    { name: "the first target moves from 0", targets: [420], set: [420] },
    { name: "a small change is left alone", targets: [420, 430], set: [420, null] },
    { name: "an average moved by more than 15", targets: [420, 450, 450], set: [420, null, 450] },
    { name: "a jump of more than 40 at once", targets: [400, 441], set: [400, 441] },
    { name: "a jump of exactly 40 with the average within 15", targets: [400, 400, 400, 440], set: [400, null, null, null] },
    { name: "clamped to 480", targets: [900], set: [480] },
  ])("$name", ({ targets, set }) => {
    const fit = new VisionHeightFit();
    expect(targets.map((t) => fit.next(parts(t)))).toEqual(set);
  });
});
