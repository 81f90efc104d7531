// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { setAnalyticsClient } from "../../lib/analytics";
import { SETTINGS_KEY, defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { darkTheme, lightTheme, useThemeStore, type Theme } from "../../stores/themeStore";
import { ShowcaseVideo } from "./demos/ShowcaseVideo";
import { PRESS_LOCK_MS } from "./flow";
import { SCRAMBLE_MS } from "./scramble";
import { tourSteps } from "./steps";
import { Tutorial } from "./Tutorial";
import TutorialView from "./tutorial.entry";
import { FRAME_MS, circledStart } from "./Welcome";
import { WIPE_MS } from "./wipe";

let events: Array<[string, Record<string, unknown>]>;
let plays: Array<[string, number]>;

beforeAll(async () => {
  await Promise.all([loadLanguage("en"), loadLanguage("fr")]);
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestAnimationFrame", "cancelAnimationFrame", "Date", "performance"] });
  localStorage.clear();
  new MockBackend().install("main");
  events = [];
  setAnalyticsClient({ capture: async (e, p) => void events.push([e, p]), captureException: async () => {}, reset: () => {} });
  plays = [];
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
    plays.push([this.src.replace(/^.*\//, ""), this.volume]);
    return Promise.resolve();
  });
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en" });
  useThemeStore.setState({ currentMode: "dark", currentTheme: darkTheme, customThemes: [] });
});
afterEach(() => {
  cleanup();
  setAnalyticsClient(null);
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const step = () => screen.getByTestId("view-tutorial").getAttribute("data-step");
const next = () => screen.getByTestId("tutorial-next");
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));
// One accepted press: the button, then the wait until the next step's button is in.
function press() {
  fireEvent.click(next());
  advance(PRESS_LOCK_MS);
}

describe("the tour", () => {
  it("walks its seven steps, records each one seen and its end, and completes after the wipe", () => {
    const done = vi.fn();
    render(<Tutorial visible onComplete={done} />);
    expect(next()).toHaveProperty("textContent", "Get started");
    for (let i = 0; i < 6; i++) {
      expect(step()).toBe(tourSteps[i].id);
      press();
    }
    expect(step()).toBe("ready");
    expect(next().getAttribute("aria-label")).toBe("Start now");
    fireEvent.click(next());
    expect(events.filter(([e]) => e === "tutorial.step_viewed").map(([, p]) => p)).toEqual(
      tourSteps.map((s, i) => ({ stepId: s.id, stepIndex: i, totalSteps: 7 })),
    );
    expect(events[events.length - 1]).toEqual(["tutorial.completed", { totalSteps: 7 }]);
    expect(screen.getByTestId("tutorial-wipe")).toBeTruthy();
    advance(WIPE_MS - 1);
    expect(done).not.toHaveBeenCalled();
    advance(1);
    expect(done).toHaveBeenCalledOnce();
    expect(plays).toEqual([["homepage.mp3", 1], ...Array.from({ length: 7 }, () => ["button.mp3", 0.65])]);
  });

  it.each([
    ["Continue", 1],
    ["Start now", 6],
  ])("a double press of %s counts once", (_label, at) => {
    const done = vi.fn();
    render(<Tutorial visible onComplete={done} />);
    for (let i = 0; i < at; i++) press();
    const first = next();
    fireEvent.click(first);
    fireEvent.click(first);
    // The second press of a double press lands on the next step's button, at the same place.
    fireEvent.click(next());
    advance(WIPE_MS);
    if (at === 6) {
      expect(done).toHaveBeenCalledOnce();
      expect(events.filter(([e]) => e === "tutorial.completed")).toHaveLength(1);
    } else expect(step()).toBe(tourSteps[at + 1].id);
    expect(plays.filter(([s]) => s === "button.mp3")).toHaveLength(at + 1);
  });

  it("is what the onboarding's module hands over, and draws nothing while not visible", () => {
    const { container, rerender } = render(<Tutorial visible={false} onComplete={() => {}} />);
    expect(container.innerHTML).toBe("");
    expect(plays).toEqual([]);
    rerender(<TutorialView onComplete={() => {}} />);
    expect(step()).toBe("welcome");
  });

  it("plays each step's entry once: a new language re-renders it in place", () => {
    render(<Tutorial visible onComplete={() => {}} />);
    const blocks = [...document.querySelectorAll(".tutorial-block")];
    expect(blocks.map((b) => [b.classList.contains("entering"), (b as HTMLElement).style.animationDelay])).toEqual([
      [true, "0s"],
      [true, "0.15s"],
      [true, "0.3s"],
    ]);
    act(() => useSettingsStore.getState().setAppLanguage("fr"));
    expect([...document.querySelectorAll(".tutorial-block")]).toEqual(blocks);
  });

  it("keeps the page from scrolling while shown", () => {
    const { unmount } = render(<Tutorial visible onComplete={() => {}} />);
    expect(document.documentElement.style.overflow).toBe("hidden");
    unmount();
    expect(document.documentElement.style.overflow).toBe("");
  });

  it("leaves no timer or frame behind when it goes, on any step and during the wipe", () => {
    for (let at = 0; at <= 7; at++) {
      const { unmount } = render(<Tutorial visible onComplete={() => {}} />);
      for (let i = 0; i < Math.min(at, 6); i++) press();
      if (at === 7) fireEvent.click(next());
      advance(333);
      act(() => useSettingsStore.getState().setAppLanguage(at % 2 ? "fr" : "en"));
      unmount();
      // The theme store paints the restored theme once, 50 ms later; nothing of ours remains.
      advance(60);
      expect(vi.getTimerCount()).toBe(0);
    }
  });
});

describe("the theme while shown", () => {
  const mine: Theme = { id: "custom-mine", name: "Mine", isDefault: false, colors: { ...darkTheme.colors, background: "#123456" } };
  const later: Theme = { ...mine, id: "custom-later", name: "Later" };

  it.each([
    ["light", () => useThemeStore.getState().setMode("light"), "light", "light"],
    ["system", () => useThemeStore.getState().setMode("system"), "system", undefined],
    ["dark", () => useThemeStore.getState().setMode("dark"), "dark", "dark"],
    ["a custom theme that is not the last one", () => useThemeStore.getState().setTheme("custom-mine"), "custom", "custom-mine"],
  ])("is dark, then %s again", (_name, setUp, mode, themeId) => {
    useThemeStore.setState({ customThemes: [mine, later] });
    setUp();
    const before = useThemeStore.getState().currentTheme.id;
    const { unmount } = render(<Tutorial visible onComplete={() => {}} />);
    expect(useThemeStore.getState().currentMode).toBe("dark");
    expect(useThemeStore.getState().currentTheme.id).toBe("dark");
    unmount();
    expect(useThemeStore.getState().currentMode).toBe(mode);
    expect(useThemeStore.getState().currentTheme.id).toBe(themeId ?? before);
  });

  it("falls back to the custom mode when its theme was deleted meanwhile", () => {
    useThemeStore.setState({ customThemes: [mine, later] });
    useThemeStore.getState().setTheme("custom-mine");
    const { unmount } = render(<Tutorial visible onComplete={() => {}} />);
    useThemeStore.setState({ customThemes: [later] });
    unmount();
    expect(useThemeStore.getState().currentTheme.id).toBe("custom-later");
    expect(lightTheme.id).toBe("light");
  });
});

describe("the welcome step", () => {
  it("loops its seven mascot frames, 0.9 s each", () => {
    render(<Tutorial visible onComplete={() => {}} />);
    const mascot = document.querySelector(".tutorial-mascot")!;
    expect(mascot.querySelectorAll("img")).toHaveLength(7);
    const frames: string[] = [];
    for (let i = 0; i < 8; i++) {
      frames.push(mascot.getAttribute("data-frame")!);
      advance(FRAME_MS);
    }
    expect(frames).toEqual(["0", "1", "2", "3", "4", "5", "6", "0"]);
    expect(mascot.querySelector("img.shown")!.getAttribute("src")).toMatch(/welcome-02-eyes-blink\.png$/);
  });

  it("changes every text with the language, scrambling the three welcome texts, and keeps the choice", () => {
    render(<Tutorial visible onComplete={() => {}} />);
    const subtitle = screen.getByTestId("tutorial-subtitle");
    expect(subtitle.textContent).toBe("Quick tour before your first session.");
    expect(subtitle.querySelector(".tutorial-circled")!.textContent).toBe("session.");
    expect(subtitle.querySelector(".tutorial-circle path")!.getAttribute("stroke")).toBe("#e0453c");
    fireEvent.change(screen.getByTestId("tutorial-language"), { target: { value: "fr" } });
    expect(useSettingsStore.getState().appLanguage).toBe("fr");
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!).appLanguage).toBe("fr");
    const texts = () => [subtitle.textContent, screen.getByTestId("tutorial-callout").textContent, next().textContent];
    const french = ["Petite visite avant votre première session.", "choisissez votre langue", "Commencer"];
    expect(texts()).not.toEqual(french);
    expect(screen.getByTestId("tutorial-subtitle-text").textContent).toBe(french[0]);
    expect(texts().map((t) => t!.length)).toEqual(french.map((t) => t.length));
    advance(SCRAMBLE_MS);
    expect(texts()).toEqual(french);
    press();
    expect(screen.getByText("01 / Listen")).toBeTruthy();
    expect(next().textContent).toBe("Continuer");
  });

  it.each([
    ["an unknown stored language shows French, the choice on Français", "xx", "fr", "Commencer", false],
    ["Persian reads right to left and mirrors the arrow", "fa", "fa", "Commencer", true],
    ["English", "en", "en", "Get started", false],
  ])("%s", (_name, stored, choice, label, mirrored) => {
    act(() => useSettingsStore.setState({ appLanguage: stored }));
    render(<Tutorial visible onComplete={() => {}} />);
    expect((screen.getByTestId("tutorial-language") as HTMLSelectElement).value).toBe(choice);
    expect(next().textContent).toBe(label);
    expect(screen.getByTestId("tutorial-callout-arrow").classList.contains("mirrored")).toBe(mirrored);
    expect(document.documentElement.dir).toBe(mirrored ? "rtl" : "ltr");
  });

  it("lists the interface languages by their own names", () => {
    render(<Tutorial visible onComplete={() => {}} />);
    const names = [...screen.getByTestId("tutorial-language").querySelectorAll("option")].map((o) => o.textContent);
    expect(names).toEqual(["Français", "English", "Español", "Deutsch", "Italiano", "Português", "日本語", "中文", "हिन्दी", "فارسی"]);
  });

  it("goes on when a sound is refused", () => {
    vi.mocked(HTMLMediaElement.prototype.play).mockImplementation(() => Promise.reject(new DOMException("no gesture", "NotAllowedError")));
    render(<Tutorial visible onComplete={() => {}} />);
    press();
    expect(step()).toBe("listen");
  });
});

describe("the demo steps", () => {
  it("show a still frame without a video address, and the steps go on", () => {
    render(<Tutorial visible onComplete={() => {}} />);
    press();
    expect(screen.getByTestId("tutorial-video-listen").getAttribute("data-state")).toBe("still");
    expect(screen.getByTestId("demo-listen")).toBeTruthy();
    press();
    expect(screen.getByTestId("demo-vision")).toBeTruthy();
    press();
    expect(screen.getByTestId("tutorial-video-ask").getAttribute("data-state")).toBe("still");
  });

  it("the Vision answer draws its code lines as a code block in their colours", () => {
    render(<Tutorial visible onComplete={() => {}} />);
    press();
    press();
    advance(1800 + 400);
    const code = screen.getByTestId("demo-vision-code");
    expect(code.style.background).toBe("rgb(40, 42, 54)");
    expect([...code.querySelectorAll(".tutorial-code-line")].map((l) => l.textContent!.replace("\u200b", ""))).toEqual([
      "function countVowels(text) {",
      "  const found = text.match(/[aeiou]/gi);",
      "  return found ? found.length : 0;",
      "}",
    ]);
    const colour = (kind: string) => [...code.querySelectorAll(`[data-kind="${kind}"]`)].map((s) => [s.textContent, (s as HTMLElement).style.color]);
    expect(colour("keyword")).toEqual([
      ["function", "rgb(255, 121, 198)"],
      ["const", "rgb(255, 121, 198)"],
      ["return", "rgb(255, 121, 198)"],
    ]);
    expect(colour("string")).toEqual([["/[aeiou]/gi", "rgb(241, 250, 140)"]]);
    expect(colour("call")).toEqual([
      ["countVowels", "rgb(80, 250, 123)"],
      ["match", "rgb(80, 250, 123)"],
    ]);
  });

  it("the Listen window grows from 470 to 560 high as its answer is written", () => {
    render(<Tutorial visible onComplete={() => {}} />);
    press();
    const win = () => (screen.getByTestId("demo-listen").querySelector(".tutorial-mock-window") as HTMLElement).style.blockSize;
    const heights = [win()];
    for (let i = 0; i < 40; i++) {
      advance(64);
      heights.push(win());
    }
    expect(heights[0]).toBe("470px");
    expect(heights).toContain("560px");
    const px = heights.map((h) => parseInt(h));
    expect(px.slice(0, px.indexOf(560) + 1)).toEqual([...px.slice(0, px.indexOf(560) + 1)].sort((a, b) => a - b));
  });

  // The demo starts with its step; each press waits for the button's entry before the next.
  it.each([
    [1200 + 3680 - 1, "stopping", ""],
    [1200 + 3680, "stopping", "popup"],
    [1200 + 4000, "moving", ""],
    [5200 + 1800 + 700, "shown", "scrolling"],
    [5200 + 1800 + 3600, "clearing", ""],
    [5200 + 1800 + 3600 + 500, "listening", ""],
  ])("the automatic-notes demo at %d ms: %s %s", (at, phase, mark) => {
    render(<Tutorial visible onComplete={() => {}} />);
    for (let i = 0; i < 4; i++) press();
    advance(at - PRESS_LOCK_MS);
    const demo = screen.getByTestId("demo-notes-automatic");
    expect([demo.getAttribute("data-phase"), demo.getAttribute("data-mark")]).toEqual([phase, mark]);
    expect(!!screen.queryByTestId("demo-notes-popup")).toBe(mark === "popup");
  });

  it("a video that fails to load gives way to the still frame", () => {
    render(<ShowcaseVideo src="https://media.example/listen.mp4" name="listen" />);
    const video = screen.getByTestId("tutorial-video-listen");
    expect(video.tagName).toBe("VIDEO");
    expect(video.hasAttribute("muted") || (video as HTMLVideoElement).muted).toBe(true);
    fireEvent.error(video);
    expect(screen.getByTestId("tutorial-video-listen").getAttribute("data-state")).toBe("still");
  });
});

describe("the welcome subtitle's circled end", () => {
  it.each([
    ["en", "Quick tour before your first session.", "session."],
    ["fa", "گشتی کوتاه پیش از نخستین نشست.", "نشست."],
    // no spaces: the last few characters, as whole words
    ["ja", "最初のセッションの前に、簡単にご案内します。", "案内します。"],
    ["zh", "第一次会话前的快速导览。", "快速导览。"],
    ["zh", "导览", "导览"],
  ])("in %s, of %j is %j", (language, text, circled) => {
    expect([...text].slice(circledStart(text, language)).join("")).toBe(circled);
  });
});
