// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadLanguage } from "../../i18n/translate";
import { setAnalyticsClient } from "../../lib/analytics";
import { AccountTab } from "./AccountTab";
import { CLOSE_AFTER_SIGN_OUT_MS, LISTEN_STOP_WAIT_MS, signOutInOrder } from "./signOut";
import { MockBackend } from "../../bridge/mockBridge";
import { renderWithToasts, setUp, type Harness as Scripted } from "./testSupport";

type Harness = Scripted<MockBackend>;

let h: Harness;
let order: string[];
const flush = () => vi.advanceTimersByTimeAsync(0);
const toasts = () => screen.queryAllByTestId("toast").map((t) => t.querySelector("span:not([aria-hidden])")?.textContent);

// The Listen window's page as the back end routes to it: it hears the request and answers when told.
async function listenPage(answers: boolean) {
  const w = h.backend.window("listen");
  const id = w.registerHandler(() => {
    order.push("listen asked");
    if (answers) setTimeout(() => void w.invoke("plugin:event|emit", { event: "listen:ready-for-sign-out" }), 300);
  });
  await w.invoke("plugin:event|listen", { event: "listen:stop-for-sign-out", handler: id, target: "listen" });
}

beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  h = setUp(new MockBackend());
  order = [];
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  for (const command of ["stop_realtime_session", "sign_out", "plugin:window|close"])
    h.backend.reply(command, () => void order.push(command));
  h.backend.reply("plugin:window|get_all_windows", ["main", "listen", "panel"]);
});
afterEach(() => {
  cleanup();
  setAnalyticsClient(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("signing out", () => {
  it("ends a running Listen first, waits for its answer, then clears the token and closes the window", async () => {
    await listenPage(true);
    const done = signOutInOrder();
    await vi.advanceTimersByTimeAsync(299);
    expect(order).toEqual(["listen asked", "stop_realtime_session"]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(order).toEqual(["listen asked", "stop_realtime_session", "sign_out"]);
    expect(h.events.map(([e]) => e)).toEqual(["auth.sign_out_clicked"]);
    expect(h.resets).toBe(1);
    await vi.advanceTimersByTimeAsync(CLOSE_AFTER_SIGN_OUT_MS);
    expect(order.at(-1)).toBe("plugin:window|close");
    expect(h.backend.listenerCount("listen:ready-for-sign-out")).toBe(0);
  });

  it("waits no longer than its bound for a Listen page that never answers", async () => {
    await listenPage(false);
    const done = signOutInOrder();
    await vi.advanceTimersByTimeAsync(LISTEN_STOP_WAIT_MS - 1);
    expect(order).not.toContain("sign_out");
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(order).toEqual(["listen asked", "stop_realtime_session", "sign_out"]);
  });

  it.each([
    ["without a Listen window", (hh: Harness) => hh.backend.reply("plugin:window|get_all_windows", ["main", "panel"]), ["stop_realtime_session", "sign_out"]],
    ["when the stop fails", (hh: Harness) => hh.backend.reply("plugin:window|get_all_windows", ["main"]).fail("stop_realtime_session", "poisoned lock: another task failed inside"), ["sign_out"]],
  ])("signs out at once %s", async (_name, arrange, expected) => {
    arrange(h);
    await signOutInOrder();
    expect(order).toEqual(expected);
  });

  it("rejects with the back end's text and neither resets the analytics nor closes", async () => {
    h.backend.reply("plugin:window|get_all_windows", ["main"]).fail("sign_out", "Impossible de masquer la fenêtre listen: gone");
    await expect(signOutInOrder()).rejects.toBe("Impossible de masquer la fenêtre listen: gone");
    await vi.advanceTimersByTimeAsync(CLOSE_AFTER_SIGN_OUT_MS);
    expect(h.resets).toBe(0);
    expect(order).not.toContain("plugin:window|close");
  });
});

describe("the Account tab", () => {
  const show = (signOut?: () => Promise<void>) => renderWithToasts(<AccountTab signOut={signOut} />);

  it("offers Sign in without a session, and says when the browser cannot be opened", async () => {
    h.backend.reply("get_auth_state", { isAuthenticated: false, token: null }).fail("sign_in", "no opener");
    show();
    await flush();
    fireEvent.click(screen.getByTestId("sign-in"));
    await flush();
    await flush();
    expect(toasts()).toEqual(["Unable to open sign in flow."]);
  });

  it("signs out after the confirmation, which reads the busy text and ignores Escape meanwhile", async () => {
    let finish: () => void = () => {};
    const signOut = vi.fn(() => new Promise<void>((r) => (finish = r)));
    show(signOut);
    await flush();
    fireEvent.click(screen.getByTestId("sign-out"));
    fireEvent.click(screen.getByTestId("confirm-sign-out-confirm"));
    expect(screen.getByTestId("confirm-sign-out-confirm").textContent).toBe("Closing and signing out...");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByTestId("confirm-sign-out")).toBeTruthy();
    expect(document.body.style.overflow).toBe("hidden");
    await act(async () => finish());
    expect(screen.queryByTestId("confirm-sign-out")).toBeNull();
    expect(document.body.style.overflow).toBe("");
    expect(signOut).toHaveBeenCalledTimes(1);
  });

  it("shows the failure toast when signing out fails", async () => {
    show(() => Promise.reject("boom"));
    await flush();
    fireEvent.click(screen.getByTestId("sign-out"));
    fireEvent.click(screen.getByTestId("confirm-sign-out-confirm"));
    await flush();
    await flush();
    expect(toasts()).toEqual(["Unable to sign out right now."]);
    expect(screen.queryByTestId("confirm-sign-out")).toBeNull();
  });

  it.each([
    [true, []],
    [false, ["The tutorial could not be opened."]],
  ])("restarts the tutorial (saved %s)", async (saved, shown) => {
    if (!saved) h.backend.fail("save_settings", "disk full");
    h.backend.reply("close_panel_window", () => void order.push("close_panel_window"));
    const restarts: string[] = [];
    const w = h.backend.window("main");
    const id = w.registerHandler((_p, event) => restarts.push(event));
    await w.invoke("plugin:event|listen", { event: "tutorial:restart", handler: id, target: null });
    show();
    fireEvent.click(screen.getByTestId("restart-tutorial"));
    expect(screen.getByTestId("restart-tutorial").textContent).toBe("Opening...");
    await flush();
    await flush();
    await flush();
    expect(h.events.map(([e]) => e)).toContain("settings.restart_tutorial_clicked");
    expect(order).toEqual(["close_panel_window"]);
    expect(restarts).toEqual(["tutorial:restart"]);
    expect(toasts()).toEqual(shown);
    expect(screen.getByTestId("restart-tutorial").textContent).toBe("Restart tutorial");
  });
});
