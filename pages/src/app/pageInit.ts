import { isKnownLanguage, loadLanguage } from "../i18n";
import { applyDirection } from "../i18n/useI18n";
import { initAnalytics } from "../lib/analytics";
import { startErrorRecordCleanup } from "../lib/errorRecords";
import { SETTINGS_KEY, startSettingsSync, useSettingsStore } from "../stores/settingsStore";

// The language stored for the first paint; English when none or an unknown one is stored.
export function startLanguage(): string {
  try {
    const stored = JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? "null") as { appLanguage?: unknown } | null;
    return isKnownLanguage(stored?.appLanguage) ? stored.appLanguage : "en";
  } catch {
    return "en";
  }
}

// Run once per page before the first render; resolves when the start language has loaded.
export async function initPage(): Promise<void> {
  useSettingsStore.getState().loadSettings();
  startSettingsSync();
  initAnalytics();
  startErrorRecordCleanup();
  const language = startLanguage();
  applyDirection(language);
  await loadLanguage(language);
}
