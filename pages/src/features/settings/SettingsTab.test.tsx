// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadLanguage } from "../../i18n/translate";
import { setAnalyticsClient } from "../../lib/analytics";
import { defaultSettings, shortcutFields, useSettingsStore } from "../../stores/settingsStore";
import { normalizeAccelerator } from "../../stores/accelerator";
import { SettingsTab } from "./SettingsTab";
import { MockBackend } from "../../bridge/mockBridge";
import { renderWithToasts, setUp, type Harness as Scripted } from "./testSupport";

type Harness = Scripted<MockBackend>;

let h: Harness;
const addresses = { websiteUrl: "https://example.org", issueTrackerUrl: "https://example.org/maker/app", contactEmail: "team@example.org" };
const show = () => renderWithToasts(<SettingsTab addresses={addresses} />);
const toasts = () => screen.queryAllByTestId("toast").map((t) => t.querySelector("span:not([aria-hidden])")?.textContent);
const select = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });

beforeAll(async () => {
  await loadLanguage("en");
});
beforeEach(() => {
  h = setUp(new MockBackend());
});
afterEach(() => {
  cleanup();
  setAnalyticsClient(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the General tab", () => {
  it("lists the ten languages by their own names and records a choice", async () => {
    show();
    const names = [...(screen.getByTestId("language-select") as HTMLSelectElement).options].map((o) => o.textContent);
    expect(names).toEqual(["Français", "English", "Español", "Deutsch", "Italiano", "Português", "日本語", "中文", "हिन्दी", "فارسی"]);
    select("language-select", "de");
    expect(useSettingsStore.getState().appLanguage).toBe("de");
    await waitFor(() => expect(h.events).toContainEqual(["settings.language_changed", { language: "de" }]));
  });

  it.each([
    ["7", 7, [{ autoDeleteDays: 7 }]],
    ["90", 90, [{ autoDeleteDays: 90 }]],
    // Never: the retention is off, and no note is deleted now.
    ["0", 0, []],
  ])("auto-delete %s stores %d and cleans up with it", async (value, days, calls) => {
    show();
    select("auto-delete-select", value);
    await act(async () => {});
    expect(useSettingsStore.getState().autoDeleteDays).toBe(days);
    expect(h.backend.callsOf("cleanup_old_notes")).toEqual(calls);
  });

  it("puts a refused notifications switch back and says so", async () => {
    h.backend.fail("save_settings", "disk full");
    show();
    const toggle = screen.getByTestId("notifications-switch");
    fireEvent.click(toggle);
    await waitFor(() => expect(toasts()).toEqual(["The notification setting could not be changed."]));
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    expect(useSettingsStore.getState().enableNotifications).toBe(true);
  });

  it.each([
    [false, false],
    [true, true],
  ])("shows the notification style card only with a notch (%s)", async (notch, shown) => {
    h.backend.reply("has_notch", notch);
    show();
    await waitFor(() => expect(h.backend.callsOf("has_notch")).toHaveLength(1));
    await act(async () => {});
    await waitFor(() => expect(screen.queryByTestId("card-notch") !== null).toBe(shown));
  });

  it("opens the web site, the bug form and the feedback mail", () => {
    show();
    for (const id of ["open-website", "report-bug", "send-feedback"]) fireEvent.click(screen.getByTestId(id));
    const urls = h.backend.callsOf("open_external").map((a) => (a as { url: string }).url);
    expect(urls[0]).toBe("https://example.org");
    expect(urls[1]).toMatch(/^https:\/\/example\.org\/maker\/app\/issues\/new\?title=%5BBug%5D\+&labels=bug&body=%23%23\+Describe/);
    expect(urls[2]).toMatch(/^mailto:team@example\.org\?subject=%5BDorv%5D%20Feedback&body=Hi%20Dorv/);
  });
});

describe("the résumé card", () => {
  const stored = { fileName: "cv.pdf", updatedAt: 1, thumbnail: null };

  it("offers an upload without a résumé, and Replace and Remove with one", async () => {
    show();
    await act(async () => {});
    expect(screen.getByTestId("resume-upload").textContent).toBe("Upload resume");
    expect(screen.queryByTestId("resume-remove")).toBeNull();
    cleanup();
    h.backend.reply("get_resume_status", stored);
    show();
    await waitFor(() => expect(screen.getByTestId("resume-name").textContent).toBe("cv.pdf"));
    expect(screen.getByTestId("resume-upload").textContent).toBe("Replace");
    expect(screen.getByTestId("resume-remove")).toBeTruthy();
  });

  it("counts a failed status query as no résumé", async () => {
    h.backend.fail("get_resume_status", "locked");
    show();
    await act(async () => {});
    expect(screen.getByTestId("resume-upload").textContent).toBe("Upload resume");
  });

  it("does nothing when the file dialog is cancelled", async () => {
    h.backend.reply("plugin:dialog|open", null);
    show();
    fireEvent.click(screen.getByTestId("resume-upload"));
    await waitFor(() => expect(screen.getByTestId("resume-upload").textContent).toBe("Upload resume"));
    expect(h.backend.callsOf("plugin:dialog|open")).toHaveLength(1);
    expect(h.backend.callsOf("upload_resume")).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it("uploads the picked document, reading Uploading... meanwhile", async () => {
    let answer: (v: unknown) => void = () => {};
    h.backend.reply("plugin:dialog|open", "/home/u/cv.docx").reply("upload_resume", () => new Promise((r) => (answer = r)));
    show();
    fireEvent.click(screen.getByTestId("resume-upload"));
    await waitFor(() => expect(screen.getByTestId("resume-upload").textContent).toBe("Uploading..."));
    expect((screen.getByTestId("resume-upload") as HTMLButtonElement).disabled).toBe(true);
    expect(h.backend.callsOf("plugin:dialog|open")).toEqual([{ multiple: false, filters: [{ name: "Resume or context document", extensions: ["pdf", "docx"] }] }]);
    expect(h.backend.callsOf("upload_resume")).toEqual([{ filePath: "/home/u/cv.docx" }]);
    await act(async () => answer({ fileName: "cv.docx", updatedAt: 2, thumbnail: null }));
    await waitFor(() => expect(toasts()).toEqual(["Resume uploaded."]));
    expect(screen.getByTestId("resume-name").textContent).toBe("cv.docx");
  });

  it.each([
    ["the back end's text", "File is too large", "File is too large"],
    ["its own text without one", "", "Couldn't upload the resume."],
  ])("shows a failed upload with %s", async (_name, error, shown) => {
    h.backend.reply("plugin:dialog|open", "/tmp/x.pdf").fail("upload_resume", error);
    show();
    fireEvent.click(screen.getByTestId("resume-upload"));
    await waitFor(() => expect(toasts()).toEqual([shown]));
    expect(screen.getByTestId("resume-upload").textContent).toBe("Upload resume");
  });

  it.each([
    [true, "Resume removed.", false],
    [false, "Couldn't remove the resume.", true],
  ])("removes the résumé (succeeds %s)", async (ok, text, kept) => {
    h.backend.reply("get_resume_status", stored);
    if (ok) h.backend.reply("clear_resume", null);
    else h.backend.fail("clear_resume", "locked");
    show();
    fireEvent.click(await screen.findByTestId("resume-remove"));
    await waitFor(() => expect(toasts()).toEqual([text]));
    expect(screen.queryByTestId("resume-name") !== null).toBe(kept);
  });
});

describe("the App Updates card", () => {
  const status = () => screen.queryByTestId("update-status")?.textContent;

  it("checks, downloads with a clamped percentage, and asks for a restart", async () => {
    let installed: (v: unknown) => void = () => {};
    h.backend.reply("check_for_update", { available: true, version: "1.2.0" }).reply("install_update", () => new Promise((r) => (installed = r)));
    show();
    fireEvent.click(screen.getByTestId("update-check"));
    await waitFor(() => expect(status()).toBe("Update available: v1.2.0"));
    const download = screen.getByTestId("update-download") as HTMLButtonElement;
    expect(download.textContent).toBe("Download Update");
    fireEvent.click(download);
    await waitFor(() => expect(status()).toBe("Starting download…"));
    expect(download.textContent).toBe("Downloading...");
    expect(download.disabled).toBe(true);
    for (const [percent, shown] of [
      [42.4, "Downloading update… 42%"],
      [150, "Downloading update… 100%"],
      [77.5, "Downloading update… 78%"],
    ] as const) {
      act(() => h.backend.emit("update:progress", { percent }));
      expect(status()).toBe(shown);
    }
    act(() => h.backend.emit("update:progress", { percent: -20 }));
    expect(status()).toBe("Starting download…");
    act(() => h.backend.emit("update:ready"));
    expect(status()).toBe("Update installed. Please restart to apply.");
    await act(async () => installed(null));
    expect(status()).toBe("Update installed. Please restart to apply.");
  });

  it("says when the app is up to date", async () => {
    h.backend.reply("check_for_update", { available: false });
    show();
    fireEvent.click(screen.getByTestId("update-check"));
    await waitFor(() => expect(status()).toBe("Your app is up to date."));
    expect(screen.getByTestId("update-check").textContent).toBe("Check for updates");
  });

  it.each([
    ["check", "offline", "offline"],
    ["check", "", "Unable to check for updates."],
    ["download", "signature mismatch", "signature mismatch"],
    ["download", "", "Download failed."],
  ])("shows a failed %s with %j as %j", async (step, error, shown) => {
    if (step === "check") h.backend.fail("check_for_update", error);
    else h.backend.reply("check_for_update", { available: true, version: "2.0.0" }).fail("install_update", error);
    show();
    fireEvent.click(screen.getByTestId("update-check"));
    if (step === "download") fireEvent.click(await screen.findByTestId("update-download"));
    await waitFor(() => expect(screen.getByTestId("update-error").textContent).toBe(shown));
  });
});

describe("Restore defaults", () => {
  it("restores every setting, English included, and binds the thirteen default shortcuts", async () => {
    await loadLanguage("de");
    useSettingsStore.setState({ appLanguage: "de", autoDeleteDays: 7, shortcutNotes: "Super+Shift+K", enableNotifications: true });
    show();
    fireEvent.click(screen.getByTestId("restore-defaults"));
    // The reset brings the 30-day retention back (here from 7 days): the question says so.
    expect(screen.getByTestId("confirm-global-reset").textContent).toContain("älter als 30 Tage");
    fireEvent.click(screen.getByTestId("confirm-global-reset-confirm"));
    await waitFor(() => expect(toasts()).toEqual(["Settings restored."]));
    const s = useSettingsStore.getState();
    expect(s).toMatchObject({ appLanguage: "en", autoDeleteDays: 30, shortcutNotes: "CommandOrControl+Shift+N" });
    expect(JSON.parse(localStorage.getItem("dorv-app-settings")!)).toMatchObject({ appLanguage: "en", autoDeleteDays: 30 });
    expect(h.backend.callsOf("register_app_shortcut")).toEqual(
      shortcutFields.map(([f, type]) => ({ shortcutType: type, accelerator: normalizeAccelerator(defaultSettings[f]) })),
    );
    expect(screen.queryByTestId("confirm-global-reset")).toBeNull();
  });

  it.each([
    ["refused", (hh: Harness) => hh.backend.fail("save_settings", "disk full"), ["The settings could not be restored."]],
    ["partly bound", (hh: Harness) => hh.backend.reply("register_app_shortcut", (a: { shortcutType: string }) => (a.shortcutType === "hide" ? Promise.reject("taken") : null)), ["Settings restored.", "Some shortcuts could not be registered."]],
  ])("tells a reset that was %s", async (_name, arrange, shown) => {
    arrange(h);
    show();
    fireEvent.click(screen.getByTestId("restore-defaults"));
    fireEvent.click(screen.getByTestId("confirm-global-reset-confirm"));
    await waitFor(() => expect(toasts().sort()).toEqual([...shown].sort()));
  });

  it("changes nothing when cancelled", () => {
    useSettingsStore.setState({ autoDeleteDays: 7 });
    show();
    fireEvent.click(screen.getByTestId("restore-defaults"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByTestId("confirm-global-reset")).toBeNull();
    expect(useSettingsStore.getState().autoDeleteDays).toBe(7);
    expect(h.backend.callsOf("save_settings")).toEqual([]);
  });
});
