// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { setAnalyticsClient } from "../../lib/analytics";
import { ToastProvider } from "../../lib/toast";
import { defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { AUTH_RETRY_LINK_MS, AUTH_WAIT_MS, AuthComponent } from "./AuthComponent";
import { PermissionComponent } from "./PermissionComponent";
import { allGranted, microphoneAction, permissionRows, rowGranted } from "./permissionRules";
import { UpdateComponent, isNoSpaceError, startUpdateCheck } from "./UpdateComponent";
import type { PermissionState } from "./usePermissionsPoll";

let backend: MockBackend;
let events: Array<[string, Record<string, unknown>]>;

async function flush() {
  for (let i = 0; i < 8; i++) await act(() => vi.advanceTimersByTimeAsync(0));
}
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeAll(async () => {
  await Promise.all([loadLanguage("en"), loadLanguage("fr")]);
});
beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en" });
  backend = new MockBackend();
  events = [];
  setAnalyticsClient({ capture: async (e, p) => void events.push([e, p]), captureException: async () => {}, reset: () => {} });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  setAnalyticsClient(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the sign-in page", () => {
  beforeEach(() => {
    backend.install("auth");
    backend.reply("get_auth_state", { isAuthenticated: false, token: null }).reply("sign_in", null);
  });
  const button = () => screen.getByTestId("auth-sign-in") as HTMLButtonElement;

  it("waits for the browser, offers to try again after 8 s and stops waiting after 30 s", async () => {
    render(<AuthComponent />);
    await flush();
    fireEvent.click(button());
    await flush();
    expect(backend.callsOf("sign_in")).toHaveLength(1);
    expect([button().textContent, button().disabled]).toEqual(["Waiting for browser...", true]);
    expect(screen.getByText(/Complete sign-in in your browser/)).toBeTruthy();
    await advance(AUTH_RETRY_LINK_MS - 1);
    expect(screen.queryByTestId("auth-try-again")).toBeNull();
    await advance(1);
    // Trying again starts a full wait of its own.
    fireEvent.click(screen.getByTestId("auth-try-again"));
    await flush();
    expect(backend.callsOf("sign_in")).toHaveLength(2);
    expect(screen.queryByTestId("auth-try-again")).toBeNull();
    await advance(AUTH_WAIT_MS - 1);
    expect(button().disabled).toBe(true);
    await advance(1);
    expect([button().textContent, button().disabled]).toEqual(["Sign in", false]);
    expect(screen.queryByText(/Complete sign-in/)).toBeNull();
    expect(events.map(([e]) => e)).toEqual(["auth.sign_in_clicked", "auth.sign_in_clicked"]);
  });

  it("gives the button back when the browser does not open", async () => {
    backend.fail("sign_in", "no browser");
    render(<AuthComponent />);
    await flush();
    fireEvent.click(button());
    await flush();
    expect([button().textContent, button().disabled]).toEqual(["Sign in", false]);
    expect(events).toEqual([["auth.sign_in_clicked", {}], ["auth.sign_in_failed", { stage: "open_browser" }]]);
  });

  it("shows the sign-in error of the deep link as text", async () => {
    render(<AuthComponent />);
    await flush();
    act(() => backend.emit("auth:callback-error", "<b>state mismatch</b>"));
    expect(screen.getByTestId("auth-error").textContent).toBe("<b>state mismatch</b>");
  });
});

describe("permission rules", () => {
  const state = (platform: string, screen: string, microphone: string, accessibility: string) => ({ platform, screen, microphone, accessibility }) as PermissionState;
  it.each([
    ["linux, microphone granted", state("linux", "not-determined", "granted", "not-determined"), ["microphone"], true],
    ["linux, no microphone", state("linux", "granted", "device-not-found", "granted"), ["microphone"], false],
    ["macOS, all granted", state("darwin", "granted", "granted", "granted"), ["screen", "microphone", "accessibility"], true],
    ["macOS, screen missing", state("darwin", "not-determined", "granted", "granted"), ["screen", "microphone", "accessibility"], false],
    ["macOS, accessibility missing", state("darwin", "granted", "granted", "not-determined"), ["screen", "microphone", "accessibility"], false],
  ] as const)("%s", (_what, p, rows, all) => {
    expect(permissionRows(p)).toEqual(rows);
    expect(allGranted(p)).toBe(all);
    if (p.platform !== "darwin") expect([rowGranted("screen", p), rowGranted("accessibility", p)]).toEqual([true, true]);
  });

  it.each([
    ["device-not-found", "Retry detection"],
    ["device-unavailable", "Retry microphone"],
    ["denied", "Allow Microphone"],
    ["not-determined", "Allow Microphone"],
  ] as const)("the microphone's button for %s reads %s", (status, text) => {
    expect(microphoneAction(status).text).toBe(text);
  });
});

describe("the permissions page", () => {
  let microphone: string;
  let platform: string;
  beforeEach(() => {
    backend.install("permissions");
    microphone = "granted";
    platform = "linux";
    backend
      .reply("get_permissions_status", () => ({ screen: "not-determined", accessibility: "not-determined", platform }))
      .reply("get_microphone_status", () => microphone)
      .reply("open_settings_pane", null);
  });
  const completions = () => events.filter(([e]) => e === "permissions.onboarding.completed");

  it("on Linux with a microphone it is done at once, with no restart advice, and tells the main window 500 ms later", async () => {
    const heard = vi.fn();
    backend.window("main");
    await act(async () => void (await backend.window("main").invoke("plugin:event|listen", { event: "permissions:onboarding-complete", target: "main", handler: backend.window("main").registerHandler(heard) })));
    render(<PermissionComponent />);
    await flush();
    expect(screen.getByTestId("view-permissions").dataset.done).toBe("true");
    expect(completions()).toEqual([["permissions.onboarding.completed", { restarted: false }]]);
    await advance(499);
    expect(heard).not.toHaveBeenCalled();
    await advance(1);
    expect(heard).toHaveBeenCalledOnce();
  });

  it.each([
    // The request's answer, the status line, whether the settings pane was opened.
    ["no device", "device-not-found", "No microphone detected. Connect a microphone, then retry.", false],
    ["a busy device", "device-unavailable", "Microphone detected but unavailable. Close any app using it, then retry.", false],
    ["a refusal", "denied", "System Settings opened for microphone access.", true],
  ] as const)("a microphone request that meets %s says so", async (_what, status, text, pane) => {
    microphone = status;
    backend.reply("request_microphone_access", false);
    render(<PermissionComponent />);
    await flush();
    expect(screen.queryAllByTestId(/^permission-(screen|accessibility)$/)).toEqual([]);
    fireEvent.click(screen.getByTestId("permission-microphone-button"));
    await flush();
    expect(screen.getByTestId("permission-microphone-status").textContent).toBe(text);
    expect(backend.callsOf("open_settings_pane")).toEqual(pane ? [{ kind: "microphone" }] : []);
    const reason = status === "denied" ? "permission-denied" : status;
    expect(events.filter(([e]) => e.startsWith("permissions.") && e !== "permissions.onboarding.viewed")).toEqual([
      ["permissions.request_microphone", {}],
      ["permissions.microphone_request_failed", { reason }],
    ]);
  });

  it("without a microphone it offers to retry detection, and probes again when its window gains focus", async () => {
    microphone = "device-not-found";
    render(<PermissionComponent />);
    await flush();
    expect(screen.getByTestId("permission-microphone-button").textContent).toBe("Retry detection");
    expect(screen.getByTestId("permission-microphone-status").textContent).toBe("No microphone detected. Connect a microphone, then retry.");
    const before = backend.callsOf("get_microphone_status").length;
    microphone = "granted";
    act(() => void window.dispatchEvent(new Event("focus")));
    await flush();
    expect(backend.callsOf("get_microphone_status").length).toBe(before + 1);
    expect(screen.getByTestId("view-permissions").dataset.done).toBe("true");
  });

  it("on macOS, a permission granted during the step brings the restart advice", async () => {
    platform = "darwin";
    let screenGranted = false;
    backend.reply("get_permissions_status", () => ({ screen: screenGranted ? "granted" : "not-determined", accessibility: "granted", platform }));
    backend.reply("request_screen_capture_access", true).reply("plugin:process|restart", null);
    render(<PermissionComponent />);
    await flush();
    fireEvent.click(screen.getByTestId("permission-screen-button"));
    await flush();
    expect(screen.getByTestId("permission-screen-status").textContent).toBe("Settings opened. Enable permission, then come back.");
    expect(screen.getByTestId("permissions-restart-hint")).toBeTruthy();
    screenGranted = true;
    await advance(600);
    await flush();
    expect(screen.getByTestId("permissions-advice")).toBeTruthy();
    fireEvent.click(screen.getByText("Continue without restart"));
    expect(completions()).toEqual([["permissions.onboarding.completed", { restarted: true }]]);
  });

  it("opens the help with its text, and with no guide video in this build it waits on nothing", async () => {
    microphone = "denied";
    render(<PermissionComponent />);
    await flush();
    fireEvent.click(screen.getByTestId("permissions-help-open"));
    const help = screen.getByTestId("permissions-help");
    expect(help.textContent).toContain("In System Settings, click +, open Applications, then choose Dorv.app.");
    expect(help.querySelector("video")).toBeNull();
    expect(events.some(([e]) => e === "permissions.help_modal.opened")).toBe(true);
    fireEvent.click(screen.getByText("Close"));
    expect(screen.queryByTestId("permissions-help")).toBeNull();
  });
});

describe("the update page", () => {
  let update: unknown;
  beforeEach(() => {
    backend.install("update");
    update = { available: true, version: "1.2.0", body: "Faster" };
    backend.reply("check_for_update", () => update).reply("show_update_window", null).reply("install_update", () => new Promise(() => {}));
    backend.window("main");
  });
  const mainHears = async (event: string) => {
    const heard = vi.fn();
    const main = backend.window("main");
    await act(async () => void (await main.invoke("plugin:event|listen", { event, target: "main", handler: main.registerHandler(heard) })));
    return heard;
  };
  const view = () =>
    render(
      <ToastProvider>
        <UpdateComponent />
      </ToastProvider>,
    );

  it.each([
    ["nothing new", { available: false, version: null, body: null }],
    ["a failed check", "fail"],
  ])("with %s it tells the main window the check is over and stays empty", async (_what, answer) => {
    if (answer === "fail") backend.fail("check_for_update", "offline");
    else update = answer;
    const done = await mainHears("update:onboarding-complete");
    view();
    await flush();
    expect(done).toHaveBeenCalledOnce();
    expect(backend.callsOf("show_update_window")).toEqual([]);
    expect(screen.getByTestId("view-update").textContent).toBe("");
  });

  it("checks once when the page starts the check before its first render, and answers the main window once", async () => {
    update = { available: false, version: null, body: null };
    const done = await mainHears("update:onboarding-complete");
    const early = startUpdateCheck();
    expect(backend.callsOf("check_for_update")).toHaveLength(1);
    expect(startUpdateCheck()).toBe(early);
    view();
    await flush();
    expect(backend.callsOf("check_for_update")).toHaveLength(1);
    expect(done).toHaveBeenCalledOnce();
  });

  it.each([
    ["en", "Dorv v1.2.0 available", "Downloading... 43%"],
    ["fr", "Dorv v1.2.0 disponible", "Téléchargement... 43%"],
  ])("in %s, an update shows its window and prompt, and the download's progress, clamped", async (language, title, downloading) => {
    act(() => useSettingsStore.setState({ appLanguage: language }));
    const found = await mainHears("update:found");
    view();
    await flush();
    expect(found).toHaveBeenCalledOnce();
    expect(backend.callsOf("show_update_window")).toHaveLength(1);
    expect(screen.getByText(title)).toBeTruthy();
    fireEvent.click(screen.getByTestId("update-download"));
    await flush();
    expect(backend.callsOf("install_update")).toHaveLength(1);
    act(() => backend.emit("update:progress", { percent: 42.6 }));
    expect(screen.getByTestId("update-description").textContent).toBe(downloading);
    act(() => backend.emit("update:progress", { percent: 140 }));
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("100");
    act(() => backend.emit("update:progress", { percent: -5 }));
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("0");
    // The download is in; the install call still checks the signature and replaces the program.
    act(() => backend.emit("update:ready"));
    expect((screen.getByTestId("update-download") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByTestId("update-progress")).toBeNull();
  });

  it.each([
    ["en", "The new version is installed. Restart Dorv to start using it.", "Restart now"],
    ["fr", "La nouvelle version est installée. Redémarrez Dorv pour l'utiliser.", "Redémarrer maintenant"],
  ])("in %s, once installed it says so and restarts only when asked, again after a failed restart", async (language, description, label) => {
    act(() => useSettingsStore.setState({ appLanguage: language }));
    let installed!: () => void;
    backend.reply("install_update", () => new Promise((ok) => (installed = () => ok(null))));
    backend.fail("plugin:process|restart", "exec failed");
    view();
    await flush();
    fireEvent.click(screen.getByTestId("update-download"));
    await flush();
    act(() => backend.emit("update:ready"));
    await act(async () => installed());
    await flush();
    expect(screen.getByTestId("update-description").textContent).toBe(description);
    expect(screen.queryByTestId("update-download")).toBeNull();
    expect(backend.callsOf("plugin:process|restart")).toEqual([]);
    const restart = screen.getByTestId("update-restart") as HTMLButtonElement;
    expect(restart.textContent).toBe(label);
    fireEvent.click(restart);
    await flush();
    expect(backend.callsOf("plugin:process|restart")).toHaveLength(1);
    expect(restart.disabled).toBe(false);
    backend.reply("plugin:process|restart", null);
    fireEvent.click(restart);
    await flush();
    expect(backend.callsOf("plugin:process|restart")).toHaveLength(2);
    expect(restart.disabled).toBe(true);
  });

  it.each([
    ["No space left on device (os error 28)", "Not enough disk space to install the update. Free up some space and try again."],
    ["write: NOT ENOUGH SPACE ON THE DISK", "Not enough disk space to install the update. Free up some space and try again."],
    ["signature mismatch", "Update failed: signature mismatch. Please try again."],
    // a replacement pattern in the error is shown as it is
    ["bad name $& here", "Update failed: bad name $& here. Please try again."],
  ])("a failed install of %j shows %j", async (error, text) => {
    backend.fail("install_update", error);
    view();
    await flush();
    fireEvent.click(screen.getByTestId("update-download"));
    await flush();
    expect(screen.getByText(text)).toBeTruthy();
    expect((screen.getByTestId("update-download") as HTMLButtonElement).disabled).toBe(false);
    expect(isNoSpaceError(error)).toBe(text.startsWith("Not enough"));
  });
});
