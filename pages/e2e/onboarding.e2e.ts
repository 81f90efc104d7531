import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite } from "./browser";

type Call = { command: string; args: Record<string, unknown> };
declare const window: Window & { __dorvCalls: Call[]; __dorvTestEmit: (event: string, payload: unknown, target: string | null) => void };

// A first run: the tutorial not seen, signed out, no microphone until the user plugs one in.
const user = { seen: false, signedIn: false, microphone: "device-not-found" };
const suite = browserForSuite((_label, command, args) => {
  switch (command) {
    case "get_settings":
      return { reply: { hasSeenTutorial: user.seen } };
    case "save_settings":
      user.seen = (args.settings as { hasSeenTutorial: boolean }).hasSeenTutorial;
      return { reply: null };
    case "get_auth_state":
      return { reply: { isAuthenticated: user.signedIn, token: user.signedIn ? "t" : null } };
    case "sign_in":
      user.signedIn = true;
      return { reply: null };
    case "get_microphone_status":
      return { reply: user.microphone };
    case "get_permissions_status":
      return { reply: { screen: "not-determined", accessibility: "not-determined", platform: "linux" } };
    case "request_microphone_access":
      return { reply: false };
  }
  return undefined;
});

// The main window's own window calls and dialog commands, in order.
const windowCalls = (page: Page) =>
  page.evaluate(() => window.__dorvCalls.map((c) => c.command).filter((c) => /^plugin:window\||^(open|close)_\w+_window$/.test(c)));
const step = (page: Page, name: string) => page.waitForSelector(`main[data-onboarding-step=${name}]`);

describe("the onboarding in a real browser", () => {
  it("walks from the tutorial through sign-in and permissions to the bar", async () => {
    const main = await suite.browser.open("main");
    await main.waitForSelector("[data-testid=view-tutorial]");
    // Its seven steps, each button pressed once it takes presses; the last one ends after the wipe.
    for (let i = 0; i < 7; i++) await main.click(`[data-testid=view-tutorial][data-step-index="${i}"] [data-testid=tutorial-next]:not([disabled])`);
    await step(main, "auth");
    expect(user.seen).toBe(true);

    // The sign-in dialog's page: the browser is opened, and the deep link's success reaches the main window.
    const auth = await suite.browser.open("auth", "#/auth");
    await auth.click("[data-testid=auth-sign-in]");
    await auth.waitForSelector("text=Waiting for browser...");
    await auth.evaluate(() => window.__dorvTestEmit("auth:callback-success", { token: "t" }, null));
    await step(main, "permissions");

    // Only the microphone row on Linux, offering to detect again until one is plugged in.
    const permissions = await suite.browser.open("permissions", "#/permissions");
    expect(await permissions.locator("section.permission-row").count()).toBe(1);
    await permissions.waitForSelector("[data-testid=permission-microphone-status]");
    user.microphone = "granted";
    await permissions.waitForSelector("[data-testid=view-permissions][data-done=true]");
    await main.waitForSelector("[data-testid=hub]");
    await main.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "plugin:window|show"));

    expect(await windowCalls(main)).toEqual([
      // full screen for the tutorial
      "plugin:window|current_monitor", "plugin:window|set_size", "plugin:window|set_position",
      "plugin:window|hide", "open_auth_window", "close_auth_window",
      "plugin:window|hide", "open_permissions_window", "close_permissions_window",
      "plugin:window|hide", "open_update_window", "close_update_window",
      // the bar: hidden, sized, centred, shown
      "plugin:window|hide", "plugin:window|set_size", "plugin:window|center", "plugin:window|show",
    ]);
    const sizes = await main.evaluate(() => window.__dorvCalls.filter((c) => c.command === "plugin:window|set_size").map((c) => c.args));
    expect(sizes.at(-1)).toEqual({ width: 420, height: 58 });
    for (const page of [main, auth, permissions]) await page.close();
  });
});
