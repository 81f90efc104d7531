// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadLanguage } from "../../i18n/translate";
import { setAnalyticsClient } from "../../lib/analytics";
import { LAST_TAB_KEY } from "./lastTab";
import { PanelWindow } from "./PanelWindow";
import { MockBackend } from "../../bridge/mockBridge";
import { renderWithToasts, setUp, type Harness as Scripted } from "./testSupport";

type Harness = Scripted<MockBackend>;

let h: Harness;
const shownTab = () => screen.getByTestId("view-panel").dataset.tab;

beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  h = setUp(new MockBackend());
});
afterEach(() => {
  cleanup();
  setAnalyticsClient(null);
  vi.restoreAllMocks();
});

describe("the settings window", () => {
  it.each([
    [null, "settings"],
    ["shortcuts", "shortcuts"],
    ["account", "account"],
    ["styles", "styles"],
    ["appearance", "settings"],
    ["", "settings"],
  ])("opens on the stored last tab %j as %s", (stored, tab) => {
    if (stored !== null) localStorage.setItem(LAST_TAB_KEY, stored);
    renderWithToasts(<PanelWindow onClose={() => {}} />);
    expect(shownTab()).toBe(tab);
    expect(screen.getByTestId(`${tab}-tab`)).toBeTruthy();
  });

  it("opens a tab on a click, records it and keeps it for the next start", async () => {
    renderWithToasts(<PanelWindow onClose={() => {}} />);
    fireEvent.click(screen.getByTestId("tab-shortcuts"));
    expect(shownTab()).toBe("shortcuts");
    expect(localStorage.getItem(LAST_TAB_KEY)).toBe("shortcuts");
    await waitFor(() => expect(h.events).toEqual([["settings.tab_opened", { tab: "shortcuts" }]]));
  });

  it.each([
    ["settings", "Settings", "Configure your Dorv AI experience", true],
    ["styles", "Styles", "Customize themes and colours", true],
    ["shortcuts", "Shortcuts", "Customize your keyboard shortcuts", true],
    ["account", "Account", "Manage your account and subscription", false],
  ])("heads the %s tab with its name and line", (tab, title, line, saved) => {
    localStorage.setItem(LAST_TAB_KEY, tab);
    renderWithToasts(<PanelWindow onClose={() => {}} />);
    expect(document.querySelector(".settings-header h2")!.textContent).toBe(title);
    expect(document.querySelector(".settings-header p")!.textContent).toBe(line);
    expect(screen.queryByTestId("saved-automatically") !== null).toBe(saved);
  });

  it("puts Account below the rule and closes through its title bar", () => {
    const onClose = vi.fn();
    renderWithToasts(<PanelWindow onClose={onClose} />);
    const nav = screen.getByRole("navigation", { name: "Settings navigation" });
    expect([...nav.children].map((c) => c.tagName === "HR" ? "rule" : c.querySelector("button")!.getAttribute("aria-label"))).toEqual(["Settings", "Styles", "Shortcuts", "rule", "Account"]);
    expect(screen.getByTestId("window-titlebar").textContent).toContain("Settings");
    fireEvent.click(screen.getByLabelText("Close"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
