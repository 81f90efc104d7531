// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { windowApi } from "../../api/windows";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { forgetNotchAnswer, ToastProvider } from "../../lib/toast";
import { useSettingsStore } from "../../stores/settingsStore";
import { ListenTranscriptWindow } from "./ListenTranscriptWindow";
import { ListenWindow } from "./ListenWindow";
import { SuggestionsWindow } from "./SuggestionsWindow";

let backend: MockBackend;
let size: { width: number; height: number };
const SCALE = 2;

// Two rounds: effects that a settled command caused, then the commands those effects send.
const flush = async () => {
  await act(() => vi.advanceTimersByTimeAsync(0));
  await act(() => vi.advanceTimersByTimeAsync(0));
};
// Size requests wait their turn in the window's queue, each until the window has taken the one before.
const settle = () => act(() => vi.advanceTimersByTimeAsync(50));
const emit = async (event: string, payload: unknown = null, target: string | null = null) => {
  act(() => backend.emit(event, payload, target));
  await flush();
};
const sizes = () => (backend.callsOf("plugin:window|set_size") as Array<{ width: number; height: number; physical?: boolean }>).map((a) => [a.width / SCALE, a.height / SCALE, a.physical]);
const setHeight = (h: number) => Object.defineProperty(window, "innerHeight", { configurable: true, value: h });
const commands = () => backend.calls.map((c) => c.command).filter((c) => !c.startsWith("plugin:event"));

beforeAll(async () => {
  await loadLanguage("en");
});

beforeEach(() => {
  // Frames too: an answer's chunks render at the next one.
  vi.useFakeTimers({
    now: Date.UTC(2026, 0, 5, 9, 0, 0),
    toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "requestAnimationFrame", "cancelAnimationFrame"],
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
  forgetNotchAnswer();
  localStorage.clear();
  useSettingsStore.setState({ appLanguage: "en", audioSource: "mic", enableNotifications: true, notchNotificationMode: "inApp" });
  // The window as the fit leaves it: 400 high, so only what a test changes moves it.
  setHeight(400);
  size = { width: 600 * SCALE, height: 400 * SCALE };
  backend = new MockBackend();
  backend.install("listen");
  backend
    .reply("has_notch", false)
    .reply("get_microphone_status", "granted")
    .reply("get_auth_state", { isAuthenticated: true, token: "tok" })
    .reply("start_realtime_session", null)
    .reply("stop_realtime_session", null)
    .reply("pause_realtime_session", null)
    .reply("get_listen_context", { description: "", screenContext: "" })
    .reply("update_listen_context", null)
    .reply("set_preferred_language", null)
    .reply("save_settings", null)
    .reply("generate_note_from_transcript", null)
    .reply("get_conversations", [])
    .reply("dock_reflow", null)
    .reply("close_listen_window", null)
    .reply("plugin:window|set_ignore_cursor_events", null)
    .reply("plugin:window|set_focusable", null)
    .reply("plugin:window|scale_factor", SCALE)
    .reply("plugin:window|inner_size", () => ({ ...size }))
    .reply("plugin:window|set_size", (a: { width: number; height: number }) => {
      size = { width: a.width, height: a.height };
      setHeight(a.height / SCALE);
      return null;
    });
});

// The window's size queue outlives a test: let what a test left in it, and the unmount's own
// request, finish on this test's clock.
afterEach(async () => {
  cleanup();
  await vi.advanceTimersByTimeAsync(2000);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function mountListen() {
  const ref = createRef<HTMLDivElement>();
  const view = render(
    <ToastProvider>
      <ListenWindow listenWindowSizeRef={ref} onCloseWindow={windowApi.requestListenWindowClose} />
    </ToastProvider>,
  );
  await flush();
  return view;
}

describe("Listen window", () => {
  it("idle: the ready screen, Start and the two modes; Add context asks the rail for its context panel", async () => {
    await mountListen();
    expect(screen.getByTestId("listen-status").textContent).toBe("Ready");
    expect(screen.getByText("Ready when you are")).toBeTruthy();
    expect(screen.getByTestId("listen-start").textContent).toBe("Start");
    expect(screen.getByTestId("listen-mode-free").getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByTestId("listen-add-context"));
    await flush();
    expect(backend.callsOf("plugin:event|emit_to")).toContainEqual({ target: "listenrail", event: "listenrail:open-content", payload: { content: "context" } });
  });

  it("a joined session, whose start is unknown, shows no time until its connect tells it", async () => {
    backend.fail("start_realtime_session", "Session already active");
    await mountListen();
    fireEvent.click(screen.getByTestId("listen-start"));
    await flush();
    expect(screen.getByTestId("listen-elapsed").textContent).toBe("--:--");
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(screen.getByTestId("listen-elapsed").textContent).toBe("--:--");
    await emit("realtime:connected");
    expect(screen.getByTestId("listen-elapsed").textContent).toBe("00:00");
  });

  it("with a stored context there is no Add context button", async () => {
    backend.reply("get_listen_context", { description: "Interview at ACME" });
    await mountListen();
    expect(screen.queryByTestId("listen-add-context")).toBeNull();
  });

  it("a session: Start, the streamed answer, the timer past a minute, Stop", async () => {
    await mountListen();
    fireEvent.click(screen.getByTestId("listen-start"));
    await emit("realtime:connected");
    expect(screen.getByTestId("listen-status").textContent).toBe("Dorv listening...");
    expect(screen.getByTestId("listen-elapsed").textContent).toBe("00:00");
    expect(screen.queryByTestId("listen-start")).toBeNull();
    await emit("realtime:answer-start", { question: "What is a B-tree?" });
    await emit("realtime:answer-chunk", { accumulated: "A balanced <b>tree</b>", question: "What is a B-tree?" });
    // A chunk shows at the next frame.
    await act(() => vi.advanceTimersByTimeAsync(16));
    expect(screen.getByTestId("listen-status").textContent).toBe("Dorv responding...");
    expect(screen.getByTestId("view-listen").textContent).toContain("What is a B-tree?");
    // Markup in a model's answer never becomes elements.
    expect(screen.getByTestId("view-listen").textContent).toContain("A balanced tree");
    expect(screen.getByTestId("view-listen").querySelector("b")).toBeNull();
    expect(screen.getByTestId("view-listen").querySelector("b")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(75_000));
    expect(screen.getByTestId("listen-elapsed").textContent).toBe("01:15");
    fireEvent.click(screen.getByTestId("listen-pause"));
    await flush();
    expect(screen.getByTestId("listen-status").textContent).toBe("Paused");
    fireEvent.click(screen.getByTestId("listen-stop"));
    await flush();
    expect(backend.callsOf("stop_realtime_session")).toHaveLength(1);
    expect(screen.getByTestId("listen-start")).toBeTruthy();
  });

  it("Start shows Starting... and is disabled until the start answers", async () => {
    let answer!: (v: unknown) => void;
    backend.reply("start_realtime_session", () => new Promise((ok) => (answer = ok)));
    await mountListen();
    fireEvent.click(screen.getByTestId("listen-start"));
    await flush();
    const start = screen.getByTestId("listen-start") as HTMLButtonElement;
    expect(start.textContent).toBe("Starting...");
    expect(start.disabled).toBe(true);
    expect(screen.getByTestId("listen-status").textContent).toBe("Starting...");
    answer(null);
    await flush();
    expect(screen.getByTestId("listen-stop")).toBeTruthy();
  });

  it("a denied microphone shows its warning with the Open Settings action", async () => {
    backend.reply("get_microphone_status", "denied").reply("open_settings_pane", null);
    await mountListen();
    fireEvent.click(screen.getByTestId("listen-start"));
    await flush();
    const toast = screen.getByTestId("toast");
    expect(toast.textContent).toContain("Microphone access is required");
    fireEvent.click(screen.getByText("Open Settings"));
    await flush();
    expect(backend.callsOf("open_settings_pane")).toEqual([{ kind: "microphone" }]);
  });

  it("choosing a mode stores its audio source, then sets the context's mode", async () => {
    await mountListen();
    fireEvent.click(screen.getByTestId("listen-mode-interview"));
    await flush();
    expect((backend.callsOf("save_settings") as Array<{ settings: { audioSource: string } }>).map((a) => a.settings.audioSource)).toEqual(["system"]);
    expect(backend.callsOf("update_listen_context")).toEqual([{ context: { mode: "interview" } }]);
    expect(screen.getByTestId("listen-mode-interview").getAttribute("aria-checked")).toBe("true");
  });

  it("a stored mix becomes mic at load", async () => {
    useSettingsStore.setState({ audioSource: "mix" });
    await mountListen();
    expect(useSettingsStore.getState().audioSource).toBe("mic");
    expect(screen.getByTestId("listen-mode-free").getAttribute("aria-checked")).toBe("true");
  });

  it("a refused switch to the override is tried again on the next change of the stored source", async () => {
    localStorage.setItem("dorv.listen.debug.audioSourceOverride", "system");
    backend.fail("save_settings", "disk full");
    await mountListen();
    expect(backend.callsOf("save_settings")).toHaveLength(1);
    expect(useSettingsStore.getState().audioSource).toBe("mic");
    backend.reply("save_settings", null);
    act(() => useSettingsStore.setState({ audioSource: "mix" }));
    await flush();
    expect(useSettingsStore.getState().audioSource).toBe("system");
    act(() => useSettingsStore.setState({ audioSource: "mic" }));
    await flush();
    expect(backend.callsOf("save_settings")).toHaveLength(2);
  });

  it("the override starts the session with its source", async () => {
    localStorage.setItem("dorv.listen.debug.audioSourceOverride", " System ");
    await mountListen();
    await flush();
    fireEvent.click(screen.getByTestId("listen-start"));
    await flush();
    expect(backend.callsOf("start_realtime_session")).toEqual([{ token: "tok", audioSource: "system" }]);
    expect(useSettingsStore.getState().audioSource).toBe("system");
  });

  it("translation widens the window to 880 and back to 600, each time followed by a dock reflow; two columns show", async () => {
    await mountListen();
    backend.calls.length = 0;
    await emit("listenrail:translate-action", { type: "select", language: "en" }, "listen");
    await settle();
    expect(sizes()).toContainEqual([880, 400, true]);
    const afterWiden = commands();
    expect(afterWiden.lastIndexOf("dock_reflow")).toBeGreaterThan(afterWiden.lastIndexOf("plugin:window|set_size"));
    await emit("realtime:question-promoted", { question: "Où est la gare ?" });
    expect(screen.getByText("Original")).toBeTruthy();
    expect(screen.getByText("Translation - English")).toBeTruthy();
    backend.calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "Translation OFF" }));
    await flush();
    await settle();
    expect(backend.callsOf("set_preferred_language")).toEqual([{ language: "auto" }]);
    expect(sizes()).toContainEqual([600, 400, true]);
    expect(backend.callsOf("dock_reflow")).toHaveLength(1);
  });

  it("unmounting puts the width back to 600", async () => {
    const view = await mountListen();
    await emit("listenrail:translate-action", { type: "select", language: "en" }, "listen");
    await settle();
    backend.calls.length = 0;
    view.unmount();
    await flush();
    await settle();
    expect(sizes()).toEqual([[600, 400, true]]);
    expect(backend.callsOf("dock_reflow")).toHaveLength(1);
  });

  it("the height fits the content within 400..480 after load, unless it is within 5 px", async () => {
    setHeight(700);
    size = { width: 600 * SCALE, height: 700 * SCALE };
    await mountListen();
    await act(() => vi.advanceTimersByTimeAsync(300));
    await settle();
    // jsdom lays nothing out: the target is the 16 px margin, raised to 400.
    expect(sizes().at(-1)).toEqual([600, 400, true]);
    cleanup();
    await flush();
    backend.calls.length = 0;
    setHeight(404);
    await mountListen();
    await act(() => vi.advanceTimersByTimeAsync(300));
    await emit("realtime:answer-start", { question: "Q?" });
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(sizes()).toEqual([]);
  });

  it("the height follows the content: a new question (a dependency of the fit) and a final (100 ms later), clamped to 480", async () => {
    // The card as laid out, and what its scroll area hides below that.
    let content = 380;
    let hidden = 50;
    const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains("listen-card") ? content : 0;
      },
    });
    Object.defineProperty(HTMLElement.prototype, "scrollHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains("listen-scroll") ? hidden : 0;
      },
    });
    try {
      await mountListen();
      await act(() => vi.advanceTimersByTimeAsync(300));
      await settle();
      expect(sizes().at(-1)).toEqual([600, 446, true]);
      content = 400;
      hidden = 300;
      await emit("realtime:question-promoted", { question: "A long question?" });
      await act(() => vi.advanceTimersByTimeAsync(100));
      await settle();
      expect(sizes().at(-1)).toEqual([600, 480, true]);
      content = 440;
      hidden = 0;
      backend.calls.length = 0;
      await emit("realtime:transcript-final", { text: "more words" });
      await act(() => vi.advanceTimersByTimeAsync(100));
      await settle();
      expect(sizes().at(-1)).toEqual([600, 456, true]);
    } finally {
      delete (HTMLElement.prototype as { scrollHeight?: number }).scrollHeight;
      Object.defineProperty(HTMLElement.prototype, "offsetHeight", offsetHeight);
    }
  });

  it("after a hand resize the height is never fitted again; the grip hides while the rail's context panel is open", async () => {
    setHeight(700);
    await mountListen();
    fireEvent.mouseDown(screen.getByTestId("resize-handle"), { button: 0, screenX: 10, screenY: 10 });
    fireEvent.mouseUp(window, { button: 0 });
    backend.calls.length = 0;
    await act(() => vi.advanceTimersByTimeAsync(300));
    await emit("realtime:answer-start", { question: "Q?" });
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(sizes()).toEqual([]);
    await emit("listenrail:context-visibility", { visible: true }, "listen");
    expect(screen.queryByTestId("resize-handle")).toBeNull();
    expect(screen.getByTestId("view-listen").querySelector(".listen-card-hidden")).toBeTruthy();
  });

  it("the close button asks the window to close itself; it closes on that request only", async () => {
    await mountListen();
    fireEvent.click(screen.getByLabelText("Close"));
    await flush();
    expect(backend.callsOf("close_listen_window")).toHaveLength(1);
    expect(backend.callsOf("stop_realtime_session")).toEqual([]);
  });
});

describe("Listen transcript window", () => {
  const bubbles = () => screen.queryAllByTestId("transcript-bubble").map((b) => b.querySelector("p")!.textContent);

  it.each([
    ["mic", ["One two three"]],
    ["system", ["One two", "three"]],
  ])("groups the finals of a session with the %s source", async (source, expected) => {
    useSettingsStore.setState({ audioSource: source });
    render(<ListenTranscriptWindow />);
    await flush();
    expect(screen.getByText("Press Start to begin listening")).toBeTruthy();
    await emit("realtime:connected");
    expect(screen.getByText("Waiting for transcription...")).toBeTruthy();
    await emit("realtime:transcript-final", { text: "One", isFinal: true });
    await act(() => vi.advanceTimersByTimeAsync(3500));
    await emit("realtime:transcript-final", { text: "two", isFinal: true });
    await act(() => vi.advanceTimersByTimeAsync(3600));
    await emit("realtime:transcript-final", { text: "three", isFinal: true });
    await emit("realtime:transcript-final", { nothing: true });
    expect(bubbles()).toEqual(expected);
    await emit("realtime:disconnected");
    expect(bubbles()).toEqual(expected);
    await emit("realtime:connected");
    expect(bubbles()).toEqual([]);
  });

  it("a bubble keeps its line breaks and shows markup as text", async () => {
    render(<ListenTranscriptWindow />);
    await flush();
    await emit("realtime:transcript-final", { text: "line one\n<img src=x onerror=alert(1)>" });
    const p = screen.getByTestId("transcript-bubble").querySelector("p")!;
    expect(p.textContent).toBe("line one\n<img src=x onerror=alert(1)>");
    expect(p.querySelector("img")).toBeNull();
  });
});

describe("Suggestions window", () => {
  it("always shows its empty state", () => {
    render(<SuggestionsWindow />);
    expect(screen.getByTestId("view-suggestions").textContent).toContain("Smart Suggestions");
    expect(screen.getByText("No suggestions for now")).toBeTruthy();
    expect(screen.getByText("Speak to generate questions")).toBeTruthy();
  });
});
