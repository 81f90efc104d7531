import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite } from "./browser";

const suite = browserForSuite();
const answers = { get_resume_status: null, check_for_update: { available: false }, close_panel_window: null };
const rootVar = (page: Page, name: string) => page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);
const storedTheme = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("dorv-theme-storage") ?? "null"));

async function openStyles(): Promise<Page> {
  const panel = await suite.browser.open("panel", "#/panel", answers);
  await panel.click("[data-testid=tab-styles]");
  await panel.waitForSelector("[data-testid=theme-editor]");
  return panel;
}

describe("the Styles tab and the brightness window", () => {
  it("switch modes and themes in every window", async () => {
    const panel = await openStyles();
    const main = await suite.browser.open("main");
    await panel.click("[data-testid=theme-mode-light]");
    await main.waitForFunction(() => document.documentElement.classList.contains("theme-light"));
    await panel.waitForSelector("[data-testid=theme-card-light] >> text=Active");
    await panel.click("[data-testid=theme-card-dark] >> text=Duplicate");
    await panel.waitForSelector("text=Dark Copy");
    const copy = (await storedTheme(panel)).state.customThemes[0];
    // the copy holds the colours the dark theme shows, read from the stylesheet
    expect(copy.colors).toMatchObject({ background: "#0f0f0f", text: "#fff" });
    await panel.click(`[data-testid=theme-card-${copy.id}] >> text=Apply`);
    await main.waitForFunction((id) => document.documentElement.classList.contains(`theme-${id}`), copy.id);
    expect(await rootVar(main, "--theme-background")).toBe("#0f0f0f");
    await panel.click(`[data-testid=theme-card-${copy.id}] >> text=Delete`);
    await main.waitForFunction(() => document.documentElement.classList.contains("theme-dark"));
    await Promise.all([panel.close(), main.close()]);
  });

  it("preview colours in every window without storing them, then save them as a theme", async () => {
    const panel = await openStyles();
    const main = await suite.browser.open("main");
    await panel.click("[data-testid=theme-mode-dark]");
    await main.waitForFunction(() => document.documentElement.classList.contains("theme-dark"));
    const before = await storedTheme(panel);
    await panel.click("[data-testid=open-color-dialog]");
    await panel.fill("[data-testid=color-background]", "#123");
    await panel.fill("[data-testid=color-text]", "#fedcba");
    expect(await rootVar(panel, "--theme-background")).toBe("#123");
    await main.waitForFunction(() => document.documentElement.style.getPropertyValue("--theme-text") === "#fedcba");
    expect(await rootVar(main, "--theme-background")).toBe("#123");
    expect(await rootVar(main, "--theme-card")).toMatch(/^rgba\(17, 34, 51, /);
    expect(await storedTheme(main)).toEqual(before);
    expect(await panel.textContent("[data-testid=create-theme]")).toBe("Create");
    await panel.fill("[data-testid=new-theme-name]", "Night");
    await panel.press("[data-testid=new-theme-name]", "Enter");
    await main.waitForFunction(() => [...document.documentElement.classList].some((c) => c.startsWith("theme-custom-")));
    expect(await rootVar(main, "--theme-text")).toBe("#fedcba");
    const after = await storedTheme(panel);
    expect(after.state).toMatchObject({ currentMode: "custom", currentTheme: { name: "Night", colors: { background: "#123", text: "#fedcba" } } });

    // a cancelled preview leaves every window on the theme it had
    await panel.click("[data-testid=open-color-dialog]");
    await panel.fill("[data-testid=color-text]", "#00ff00");
    await main.waitForFunction(() => document.documentElement.style.getPropertyValue("--theme-text") === "#00ff00");
    await panel.click("[data-testid=cancel-preview]");
    await main.waitForFunction(() => document.documentElement.style.getPropertyValue("--theme-text") === "#fedcba");
    expect(await rootVar(panel, "--theme-text")).toBe("#fedcba");
    await Promise.all([panel.close(), main.close()]);
  });

  it("the brightness slider moves the opacity of every window", async () => {
    const panel = await openStyles();
    const brightness = await suite.browser.open("hubbrightness", "#/hubbrightness");
    const slider = brightness.getByRole("slider", { name: "Background opacity" });
    await slider.focus();
    await slider.fill("70");
    expect(await brightness.textContent("[data-testid=hubbrightness-value]")).toBe("70%");
    await panel.waitForFunction(() => document.documentElement.getAttribute("data-background-opacity") === "70");
    expect(await panel.textContent("[data-testid=background-opacity-value]")).toBe("70%");
    await slider.press("ArrowRight");
    await panel.waitForFunction(() => document.documentElement.getAttribute("data-background-opacity") === "71");
    expect((await storedTheme(panel)).state.backgroundOpacity).toBe(71);
    await Promise.all([panel.close(), brightness.close()]);
  });
});
