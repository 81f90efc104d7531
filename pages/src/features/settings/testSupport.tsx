// What the settings tests share: the mock back end with the answers every tab needs, the recorded
// analytics events, and a render inside the toasts.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { vi } from "vitest";
import { setAnalyticsClient } from "../../lib/analytics";
import { forgetNotchAnswer, ToastProvider } from "../../lib/toast";
import { defaultSettings, useSettingsStore } from "../../stores/settingsStore";

// The mock back end as this file uses it; the tests hand theirs in.
interface Scriptable {
  install(label: string): unknown;
  reply(command: string, answer: unknown): this;
}

export interface Harness<B extends Scriptable> {
  backend: B;
  events: Array<[string, Record<string, unknown>]>;
  resets: number;
}

export function setUp<B extends Scriptable>(backend: B): Harness<B> {
  localStorage.clear();
  forgetNotchAnswer();
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en" });
  backend.install("panel");
  backend
    .reply("save_settings", null)
    .reply("register_app_shortcut", null)
    .reply("cleanup_old_notes", 0)
    .reply("has_notch", false)
    .reply("get_resume_status", null)
    .reply("get_platform", "linux")
    .reply("get_auth_state", { isAuthenticated: true, token: "t" })
    .reply("open_external", null);
  const h: Harness<B> = { backend, events: [], resets: 0 };
  setAnalyticsClient({
    capture: async (event, properties) => void h.events.push([event, properties]),
    captureException: async () => {},
    reset: () => void h.resets++,
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
  return h;
}

export const renderWithToasts = (view: ReactNode) => render(<ToastProvider>{view}</ToastProvider>);
