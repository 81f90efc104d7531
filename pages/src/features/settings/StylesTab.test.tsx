// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { setAnalyticsClient } from "../../lib/analytics";
import { useSettingsStore } from "../../stores/settingsStore";
import { THEME_KEY, darkTheme, lightTheme, pageSourceId, useThemeStore, type Theme } from "../../stores/themeStore";
import { StylesTab } from "./StylesTab";
import { opacityTicks, swatchColors } from "./themeRules";
import { renderWithToasts, setUp, type Harness as Scripted } from "./testSupport";

let h: Scripted<MockBackend>;
const root = document.documentElement;
const theme = () => useThemeStore.getState();
const custom = (id: string, name: string, colors: Partial<Theme["colors"]> = {}): Theme => ({ id, name, isDefault: false, colors: { ...darkTheme.colors, backgroundSolid: "", ...colors } });
const mine = custom("custom-1-a", "Ocean", { background: "#002244", text: "#ddeeff" });
const other = custom("custom-2-b", "Forest", { background: "#113311" });

const show = () => renderWithToasts(<StylesTab />);
const painted = () => act(() => vi.advanceTimersByTimeAsync(60));
const type = (testId: string, value: string) => fireEvent.input(screen.getByTestId(testId), { target: { value } });
const card = (id: string) => within(screen.getByTestId(`theme-card-${id}`));
const syncs = () =>
  h.backend.callsOf("plugin:event|emit").filter((c) => (c as { event: string }).event === "theme-sync").map((c) => (c as { payload: Record<string, unknown> }).payload);
const variable = (name: string) => root.style.getPropertyValue(name);

beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  h = setUp(new MockBackend());
  useThemeStore.setState({ currentMode: "dark", currentTheme: darkTheme, backgroundOpacity: 20, customThemes: [mine, other] });
  localStorage.setItem(THEME_KEY, "stored");
  root.className = "theme-dark";
  root.removeAttribute("style");
});
afterEach(() => {
  cleanup();
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
  setAnalyticsClient(null);
  vi.restoreAllMocks();
});

describe("theme cards", () => {
  const read = (values: Record<string, string>) => (v: string) => values[v] ?? "";
  it.each([
    ["its own colours first", mine, true, { "--theme-background": "#111" }, { background: "#002244", text: "#ddeeff" }],
    ["the live colours of the active theme", darkTheme, true, { "--theme-background": "#0f0f0f", "--theme-text": " #fefefe " }, { background: "#0f0f0f", text: "#fefefe" }],
    ["the dark built-in when not active", darkTheme, false, { "--theme-background": "#abcdef" }, { background: "#0f0f0f", text: "#ffffff" }],
    ["the light built-in", lightTheme, false, {}, { background: "#ffffff", text: "#ffffff" }],
    ["a custom theme's solid background, else black", custom("custom-3-c", "x", { backgroundSolid: "#333" }), false, {}, { background: "#333", text: "#000000" }],
    ["black for an empty custom theme", custom("custom-4-d", "x"), true, {}, { background: "#000000", text: "#000000" }],
  ])("swatches take %s", (_what, t, active, computed, expected) => expect(swatchColors(t, active, read(computed))).toEqual(expected));

  it("shows Active on the current theme, and the buttons each kind of theme has", () => {
    show();
    expect(card("dark").getByRole("button", { name: "Active" })).toHaveProperty("disabled", true);
    expect(card("dark").getByText("(Default)")).toBeTruthy();
    expect(card("light").queryByRole("button", { name: "Edit" })).toBeNull();
    expect(card("light").queryByRole("button", { name: "Delete" })).toBeNull();
    expect(card(mine.id).queryByText("(Default)")).toBeNull();
    fireEvent.click(card(mine.id).getByRole("button", { name: "Apply" }));
    expect(theme().currentTheme.id).toBe(mine.id);
    expect(theme().currentMode).toBe("custom");
  });

  it("duplicates as name + Copy, and deletes a custom theme", () => {
    show();
    fireEvent.click(card(mine.id).getByRole("button", { name: "Duplicate" }));
    fireEvent.click(card(other.id).getByRole("button", { name: "Delete" }));
    expect(theme().customThemes.map((t) => t.name)).toEqual(["Ocean", "Ocean Copy"]);
    expect(theme().customThemes[1].colors.background).toBe("#002244");
    expect(screen.getByText("Ocean Copy")).toBeTruthy();
  });

  it.each([
    ["light", "light", "light"],
    ["dark", "dark", "dark"],
    ["custom", "custom", mine.id],
  ])("the %s mode button sets the mode and is marked", (button, mode, themeId) => {
    useThemeStore.setState({ currentMode: "system", currentTheme: lightTheme, customThemes: [other, mine] });
    show();
    fireEvent.click(screen.getByTestId(`theme-mode-${button}`));
    expect(theme().currentMode).toBe(mode);
    expect(theme().currentTheme.id).toBe(themeId);
    expect(screen.getByTestId(`theme-mode-${button}`).getAttribute("aria-pressed")).toBe("true");
  });
});

describe("background style", () => {
  it.each([
    [0, 1],
    [37, 8],
    [100, 21],
  ])("at %d%% has 21 ticks, %d of them tall", (opacity, tall) => {
    const ticks = opacityTicks(opacity);
    expect(ticks.map((t) => t.at)).toEqual(Array.from({ length: 21 }, (_, i) => i * 5));
    expect(ticks.filter((t) => t.tall)).toHaveLength(tall);
  });

  it("moves the opacity with the slider and shows it as N%", async () => {
    show();
    expect(screen.getByText("Transparent")).toBeTruthy();
    expect(screen.getByText("Solid")).toBeTruthy();
    type("background-opacity-slider", "65");
    expect(theme().backgroundOpacity).toBe(65);
    expect(screen.getByTestId("background-opacity-value").textContent).toBe("65%");
    expect(screen.getByTestId("background-style").querySelectorAll(".theme-tick.tall")).toHaveLength(14);
    await painted();
    expect(root.getAttribute("data-background-opacity")).toBe("65");
    expect(syncs().at(-1)).toMatchObject({ backgroundOpacity: 65, sourceId: pageSourceId });
  });
});

describe("colour dialog in preview", () => {
  const openDialog = () => fireEvent.click(screen.getByTestId("open-color-dialog"));

  it("previews on this page and in every window, storing nothing", async () => {
    show();
    openDialog();
    expect(screen.getByTestId("preview-notice")).toBeTruthy();
    type("color-background", "#123");
    type("color-text", "not a colour <b>");
    expect(variable("--theme-background")).toBe("#123");
    expect(variable("--theme-card")).toBe("#123");
    expect(variable("--theme-text")).toBe("not a colour <b>");
    await act(async () => {});
    expect(syncs().at(-1)).toEqual({
      currentTheme: { id: "dark", name: "Dark", isDefault: true, colors: { ...darkTheme.colors, background: "#123", card: "#123", text: "not a colour <b>" } },
      currentMode: "dark",
      customThemes: [mine, other],
      backgroundOpacity: 20,
      sourceId: pageSourceId,
    });
    expect(theme().currentTheme).toBe(darkTheme);
    expect(localStorage.getItem(THEME_KEY)).toBe("stored");
    // the solid row shows the background while it has no colour of its own
    const solidSwatch = screen.getByTestId("color-backgroundSolid").previousElementSibling?.previousElementSibling as HTMLElement;
    expect(solidSwatch.style.background).toBe("rgb(4, 4, 4)");
  });

  it.each([
    ["Cancel", "cancel-preview"],
    ["the close button", "color-dialog-close"],
  ])("%s ends the preview on the remembered theme, in every window", async (_what, button) => {
    useThemeStore.setState({ currentMode: "custom", currentTheme: mine });
    show();
    openDialog();
    type("color-background", "#ff0000");
    fireEvent.click(screen.getByTestId(button));
    expect(screen.queryByTestId("color-dialog")).toBeNull();
    await painted();
    expect(variable("--theme-background")).toBe("#002244");
    expect(theme().currentTheme.id).toBe(mine.id);
    expect((syncs().at(-1)!.currentTheme as Theme).colors.background).toBe("#002244");
  });

  it("goes back to following the system when the preview began in system mode", async () => {
    useThemeStore.setState({ currentMode: "system", currentTheme: lightTheme });
    show();
    openDialog();
    type("color-text", "#111111");
    fireEvent.keyDown(screen.getByTestId("new-theme-name"), { key: "Escape" });
    await painted();
    expect(theme().currentMode).toBe("system");
    expect(variable("--theme-text")).toBe("");
  });

  it.each([
    ["a built-in", darkTheme, "Create", "Dark custom"],
    ["a custom theme", mine, "Save as new", "Ocean custom"],
  ])("from %s offers %s and a name placeholder", (_what, current, label, placeholder) => {
    useThemeStore.setState({ currentTheme: current, currentMode: current.isDefault ? "dark" : "custom" });
    show();
    openDialog();
    expect(screen.getByTestId("create-theme").textContent).toBe(label);
    expect(screen.getByTestId("new-theme-name").getAttribute("placeholder")).toBe(placeholder);
  });

  it("creates nothing without a name, and a theme of the preview's colours with one", async () => {
    show();
    openDialog();
    type("color-background", "#224466");
    expect(screen.getByTestId("create-theme")).toHaveProperty("disabled", true);
    type("new-theme-name", "   ");
    fireEvent.keyDown(screen.getByTestId("new-theme-name"), { key: "Enter" });
    expect(theme().customThemes).toHaveLength(2);
    type("new-theme-name", "  Night  ");
    fireEvent.keyDown(screen.getByTestId("new-theme-name"), { key: "Enter" });
    const created = theme().customThemes[2];
    expect(created).toMatchObject({ name: "Night", isDefault: false, colors: { background: "#224466", card: "#224466", backgroundSolid: "#040404" } });
    expect(theme().currentTheme.id).toBe(created.id);
    expect(theme().currentMode).toBe("custom");
    expect(screen.queryByTestId("color-dialog")).toBeNull();
    await painted();
    expect(JSON.parse(localStorage.getItem(THEME_KEY)!).state.currentTheme.name).toBe("Night");
  });

  it("ends a running preview when the tab goes away", async () => {
    const view = show();
    openDialog();
    type("color-background", "#ff0000");
    view.unmount();
    await painted();
    expect(variable("--theme-background")).toBe("");
    expect((syncs().at(-1)!.currentTheme as Theme).colors.background).toBe("");
  });
});

describe("colour dialog editing a custom theme", () => {
  const edit = (t: Theme) => fireEvent.click(card(t.id).getByRole("button", { name: "Edit" }));

  it("tries the colours on this page only, and saves them into the theme", async () => {
    useThemeStore.setState({ currentMode: "custom", currentTheme: mine });
    show();
    edit(mine);
    expect((screen.getByTestId("color-background") as HTMLInputElement).value).toBe("#002244");
    expect(screen.queryByTestId("preview-notice")).toBeNull();
    type("color-background", "#445566");
    expect(variable("--theme-background")).toBe("#445566");
    expect(variable("--theme-card")).toBe("#445566");
    await act(async () => {});
    expect(syncs()).toEqual([]);
    fireEvent.click(screen.getByTestId("save-theme"));
    expect(theme().currentTheme.colors).toMatchObject({ background: "#445566", card: "#445566" });
    expect(theme().customThemes[0].colors.background).toBe("#445566");
  });

  it.each([
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })), "#113311"],
    ["the close button", () => fireEvent.click(screen.getByTestId("color-dialog-close")), "#113311"],
    ["Save changes", () => fireEvent.click(screen.getByTestId("save-theme")), "#abcabc"],
  ])("%s of a theme that is not current puts this page back on the current one", async (_what, finish, saved) => {
    useThemeStore.setState({ currentMode: "custom", currentTheme: mine });
    show();
    edit(other);
    type("color-background", "#abcabc");
    expect(variable("--theme-background")).toBe("#abcabc");
    finish();
    await painted();
    expect(variable("--theme-background")).toBe("#002244");
    expect(theme().currentTheme.id).toBe(mine.id);
    expect(theme().customThemes[1].colors.background).toBe(saved);
  });
});

describe("reset", () => {
  it("restores the style settings after the confirmation", () => {
    const reset = vi.fn();
    useSettingsStore.setState({ resetStyleSettings: reset });
    show();
    fireEvent.click(screen.getByTestId("styles-reset-button"));
    expect(screen.getByText("Reset styles?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(reset).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId("styles-reset-button"));
    fireEvent.click(screen.getByTestId("styles-reset-dialog-confirm"));
    expect(reset).toHaveBeenCalledOnce();
    expect(screen.queryByTestId("styles-reset-dialog")).toBeNull();
  });
});
