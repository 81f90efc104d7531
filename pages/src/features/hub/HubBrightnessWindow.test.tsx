// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { useSettingsStore } from "../../stores/settingsStore";
import { applyThemeSync, darkTheme, pageSourceId, useThemeStore } from "../../stores/themeStore";
import { HubBrightnessWindow } from "./HubBrightnessWindow";

let backend: MockBackend;
const root = document.documentElement;
const slider = () => screen.getByRole("slider", { name: "Background opacity" });
const syncs = () =>
  backend.callsOf("plugin:event|emit").filter((c) => (c as { event: string }).event === "theme-sync").map((c) => (c as { payload: Record<string, unknown> }).payload);

beforeAll(async () => {
  await loadLanguage("en");
  await loadLanguage("fr");
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  backend = new MockBackend();
  backend.install("hubbrightness");
  useSettingsStore.setState({ appLanguage: "en" });
  useThemeStore.setState({ currentMode: "dark", currentTheme: darkTheme, backgroundOpacity: 20, customThemes: [] });
  render(<HubBrightnessWindow />);
});
afterEach(() => {
  cleanup();
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
});

describe("brightness window", () => {
  it.each([
    ["75", 75],
    ["0", 0],
    ["100", 100],
  ])("a move to %s sets the opacity, paints it and tells the other windows", async (value, expected) => {
    fireEvent.input(slider(), { target: { value } });
    expect(useThemeStore.getState().backgroundOpacity).toBe(expected);
    expect(screen.getByTestId("hubbrightness-value").textContent).toBe(`${expected}%`);
    expect(root.getAttribute("data-background-opacity")).toBe(String(expected));
    await act(() => vi.advanceTimersByTimeAsync(60));
    expect(syncs().at(-1)).toMatchObject({ backgroundOpacity: expected, sourceId: pageSourceId });
  });

  it("follows a change made in another window", async () => {
    act(() => applyThemeSync({ currentTheme: darkTheme, currentMode: "dark", customThemes: [], backgroundOpacity: 55, sourceId: "panel" }));
    expect((slider() as HTMLInputElement).value).toBe("55");
    expect(screen.getByTestId("hubbrightness-value").textContent).toBe("55%");
    await act(() => vi.advanceTimersByTimeAsync(60));
    expect(syncs()).toEqual([]);
  });

  it("names the slider in French too", () => {
    act(() => useSettingsStore.setState({ appLanguage: "fr" }));
    expect(screen.getByRole("slider", { name: "Opacité de l'arrière-plan" })).toBeTruthy();
  });
});
