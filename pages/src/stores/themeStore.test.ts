// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import {
  THEME_KEY,
  adjustOpacity,
  applyThemeSync,
  darkTheme,
  hexToRgba,
  initTheme,
  opacityAlphas,
  pageSourceId,
  paintTheme,
  toggleOpacity,
  useThemeStore,
  type Theme,
} from "./themeStore";

let backend: MockBackend;
const root = document.documentElement;
const theme = () => useThemeStore.getState();
const custom = (id: string, colors: Partial<Theme["colors"]>): Theme => ({ id, name: id, isDefault: false, colors: { ...darkTheme.colors, backgroundSolid: "", ...colors } });

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  backend = new MockBackend();
  backend.install("main");
  useThemeStore.setState({ currentMode: "system", currentTheme: darkTheme, backgroundOpacity: 20, customThemes: [] });
  root.className = "";
  root.removeAttribute("style");
});
afterEach(() => {
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
});

const painted = async () => {
  await vi.advanceTimersByTimeAsync(50);
};
const syncs = () => backend.callsOf("plugin:event|emit").filter((c) => (c as { event: string }).event === "theme-sync") as Array<{ payload: Record<string, unknown> }>;

describe("opacity shortcuts", () => {
  it.each([
    ["toggle above 35", 60, () => toggleOpacity(), 20],
    ["toggle at 20", 20, () => toggleOpacity(), 90],
    ["toggle at 35", 35, () => toggleOpacity(), 90],
    ["up near the top", 95, () => adjustOpacity(10), 100],
    ["down near the bottom", 3, () => adjustOpacity(-10), 0],
    ["any positive step is +10", 50, () => adjustOpacity(3), 60],
    ["a step of 0 does nothing", 50, () => adjustOpacity(0), 50],
    ["a step that is not a number does nothing", 50, () => adjustOpacity("x"), 50],
  ])("%s", async (_what, from, act, to) => {
    useThemeStore.setState({ backgroundOpacity: from });
    root.setAttribute("data-background-opacity", String(from));
    act();
    expect(theme().backgroundOpacity).toBe(to);
    await painted();
    expect(root.getAttribute("data-background-opacity")).toBe(String(to));
  });
});

describe("painting", () => {
  it("gives the built-in dark theme card and border alphas from the opacity", () => {
    const { card, border } = opacityAlphas(20);
    expect(card).toBeCloseTo(0.32);
    expect(border).toBeCloseTo(0.27);
    paintTheme(darkTheme, 20);
    expect(root.classList.contains("theme-dark")).toBe(true);
    expect(root.style.getPropertyValue("--theme-card")).toMatch(/^rgba\(4, 4, 4, 0\.32/);
  });

  it.each([
    ["#123", 1, "rgba(17, 34, 51, 1)"],
    ["#a0b0c0ff", 0.5, "rgba(160, 176, 192, 0.5)"],
  ])("converts %s", (hex, alpha, css) => expect(hexToRgba(hex, alpha)).toBe(css));

  it("sets a custom theme's colours, with the opacity on card, border, primary and surface", () => {
    paintTheme(custom("custom-1-a", { card: "#123", primary: "rgb(1, 2, 3)", border: "red", text: "#eee" }), 100);
    expect(root.style.getPropertyValue("--theme-card")).toBe("rgba(17, 34, 51, 1)");
    expect(root.style.getPropertyValue("--theme-primary")).toBe("rgba(1, 2, 3, 0.95)");
    expect(root.style.getPropertyValue("--theme-border")).toBe("red");
    expect(root.style.getPropertyValue("--theme-text")).toBe("#eee");
    expect(root.style.getPropertyValue("--theme-background-solid")).toBe("#000000");
    expect(root.classList.contains("theme-custom-1-a")).toBe(true);
  });

  it("leaves no colour of the previous theme behind", () => {
    paintTheme(custom("custom-1-a", { surface: "#111", divider: "#222", accent: "#333", card: "#444" }), 50);
    paintTheme(custom("custom-2-light", { text: "#000" }), 50);
    for (const v of ["--theme-surface", "--theme-divider", "--theme-accent", "--theme-card"]) expect(root.style.getPropertyValue(v)).toBe("");
    expect(root.style.getPropertyValue("--theme-background-solid")).toBe("#f8f9fa");
    expect([...root.classList]).toEqual(["theme-custom-2-light"]);
    paintTheme(darkTheme, 50);
    expect(root.style.getPropertyValue("--theme-text")).toBe("");
    expect([...root.classList]).toEqual(["theme-dark"]);
  });
});

describe("store", () => {
  it("paints the last state once, 50 ms after a burst of changes, and broadcasts it", async () => {
    theme().setBackgroundOpacity(40);
    theme().setBackgroundOpacity(140);
    theme().setMode("light");
    await vi.advanceTimersByTimeAsync(49);
    expect(root.classList.contains("theme-light")).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(root.classList.contains("theme-light")).toBe(true);
    expect(syncs()).toHaveLength(1);
    expect(syncs()[0].payload).toMatchObject({ currentMode: "light", backgroundOpacity: 100, sourceId: pageSourceId });
  });

  it("paints and syncs during a continuous drag, at most once per 50 ms, with the state of that moment", async () => {
    // A slider dragged for 200 ms, one step every 10 ms.
    for (let step = 1; step <= 20; step++) {
      theme().setBackgroundOpacity(step);
      await vi.advanceTimersByTimeAsync(10);
    }
    expect(syncs().map((c) => c.payload.backgroundOpacity)).toEqual([5, 10, 15, 20]);
    await vi.advanceTimersByTimeAsync(200);
    expect(syncs()).toHaveLength(4);
  });

  it("keeps the built-in theme in custom mode when there is no custom theme, else takes the newest", () => {
    theme().setMode("custom");
    expect(theme().currentTheme.id).toBe("dark");
    const a = theme().createCustomTheme({ name: "A", colors: {} });
    const b = theme().createCustomTheme({ name: "B", colors: {} });
    expect(a).toMatch(/^custom-\d+-[a-z0-9]+$/);
    theme().setMode("custom");
    expect(theme().currentTheme.id).toBe(b);
  });

  it("ignores an unknown theme id", () => {
    theme().setTheme("light");
    theme().setTheme("custom-nope");
    expect(theme().currentTheme.id).toBe("light");
    expect(theme().currentMode).toBe("light");
  });

  it("falls back to dark when the current custom theme is deleted", async () => {
    const id = theme().createCustomTheme({ name: "Mine", colors: { text: "#abc" } });
    theme().setTheme(id);
    theme().deleteCustomTheme(id);
    await painted();
    expect(theme().currentTheme.id).toBe("dark");
    expect(theme().customThemes).toEqual([]);
    expect(root.classList.contains("theme-dark")).toBe(true);
    expect(syncs()[syncs().length - 1].payload).toMatchObject({ currentTheme: { id: "dark" }, customThemes: [] });
  });

  it("updates the current custom theme too when it is edited", () => {
    const id = theme().createCustomTheme({ name: "Mine", colors: { text: "#abc" } });
    theme().setTheme(id);
    theme().updateCustomTheme(id, { colors: { background: "#101010" } });
    expect(theme().currentTheme.colors).toMatchObject({ text: "#abc", background: "#101010" });
  });

  it("restores a stored built-in as its own definition", async () => {
    localStorage.setItem(THEME_KEY, JSON.stringify({ state: { currentMode: "dark", currentTheme: { ...darkTheme, colors: { ...darkTheme.colors, backgroundSolid: "#ff0000" } }, backgroundOpacity: 55, customThemes: [] }, version: 0 }));
    await useThemeStore.persist.rehydrate();
    expect(theme().currentTheme).toEqual(darkTheme);
    expect(theme().backgroundOpacity).toBe(55);
  });

  it("persists the four fields in the shared layout", async () => {
    theme().setMode("light");
    expect(JSON.parse(localStorage.getItem(THEME_KEY)!)).toEqual({
      state: { currentMode: "light", currentTheme: expect.objectContaining({ id: "light" }), backgroundOpacity: 20, customThemes: [] },
      version: 0,
    });
  });
});

describe("sync from other windows", () => {
  it("applies what another window sent without sending it on, and ignores its own", async () => {
    const other = custom("custom-9-x", { text: "#123456" });
    applyThemeSync({ currentTheme: other, currentMode: "custom", customThemes: [other], sourceId: "someone-else" });
    await painted();
    expect(theme().backgroundOpacity).toBe(20);
    expect(root.style.getPropertyValue("--theme-text")).toBe("#123456");
    applyThemeSync({ currentTheme: darkTheme, currentMode: "dark", customThemes: [], sourceId: pageSourceId, backgroundOpacity: 80 });
    await painted();
    expect(theme().currentTheme.id).toBe("custom-9-x");
    expect(syncs()).toEqual([]);
  });

  it("keeps a received theme in memory only, so a preview is never stored by the windows that show it", async () => {
    theme().setMode("dark");
    const before = localStorage.getItem(THEME_KEY);
    const preview = { ...darkTheme, colors: { ...darkTheme.colors, backgroundSolid: "#ff00ff" } };
    applyThemeSync({ currentTheme: preview, currentMode: "dark", customThemes: [], backgroundOpacity: 75, sourceId: "editor" });
    await painted();
    expect(theme().backgroundOpacity).toBe(75);
    expect(root.style.getPropertyValue("--theme-card")).toContain("255, 0, 255");
    expect(localStorage.getItem(THEME_KEY)).toBe(before);
    // this window's own change is stored as usual
    theme().setBackgroundOpacity(30);
    expect(JSON.parse(localStorage.getItem(THEME_KEY)!).state.backgroundOpacity).toBe(30);
  });

  it("paints the colours of another window's preview of a built-in, and the built-in again after it", async () => {
    theme().setMode("dark");
    await painted();
    const preview = { ...darkTheme, colors: { ...darkTheme.colors, background: "#102030", card: "#102030", text: "#eeeeee" } };
    applyThemeSync({ currentTheme: preview, currentMode: "dark", customThemes: [], backgroundOpacity: 100, sourceId: "editor" });
    await painted();
    expect(root.classList.contains("theme-dark")).toBe(true);
    expect(root.style.getPropertyValue("--theme-background")).toBe("#102030");
    expect(root.style.getPropertyValue("--theme-card")).toBe("rgba(16, 32, 48, 1)");
    expect(root.style.getPropertyValue("--theme-text")).toBe("#eeeeee");
    applyThemeSync({ currentTheme: darkTheme, currentMode: "dark", customThemes: [], backgroundOpacity: 100, sourceId: "editor" });
    await painted();
    expect(root.style.getPropertyValue("--theme-background")).toBe("");
    expect(root.style.getPropertyValue("--theme-card")).toBe("rgba(4, 4, 4, 1)");
  });

  it.each([
    ["system", "system"],
    ["dark", "dark"],
    ["custom", "custom"],
  ] as const)("a window starting in %s mode paints without telling the others", async (_name, mode) => {
    const mine = custom("custom-1-a", { text: "#abcdef" });
    localStorage.setItem(THEME_KEY, JSON.stringify({ state: { currentMode: mode, currentTheme: mode === "custom" ? mine : darkTheme, backgroundOpacity: 40, customThemes: [mine] }, version: 0 }));
    await useThemeStore.persist.rehydrate();
    const stored = localStorage.getItem(THEME_KEY);
    initTheme();
    await painted();
    expect(root.getAttribute("data-background-opacity")).toBe("40");
    expect(root.className).toMatch(/theme-(dark|light|custom-1-a)/);
    expect(syncs()).toEqual([]);
    expect(localStorage.getItem(THEME_KEY)).toBe(stored);
  });

  it("hears the theme and the opacity shortcuts through the back end", async () => {
    const { useThemeHooks } = await import("./themeStore");
    const { renderHook } = await import("@testing-library/react");
    const hook = renderHook(() => useThemeHooks());
    await vi.advanceTimersByTimeAsync(0);
    useThemeStore.setState({ backgroundOpacity: 60 });
    backend.emit("toggle-background-opacity");
    expect(theme().backgroundOpacity).toBe(20);
    backend.emit("adjust-background-opacity", -10);
    expect(theme().backgroundOpacity).toBe(10);
    backend.emit("theme-sync", { currentTheme: darkTheme, currentMode: "dark", customThemes: [], backgroundOpacity: 70, sourceId: "x" });
    expect(theme().backgroundOpacity).toBe(70);
    hook.unmount();
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.listenerCount("theme-sync")).toBe(0);
  });
});
