import { isKnownLanguage, loadLanguage } from "../i18n/translate";
import { applyDirection } from "../i18n/useI18n";
import { captureUncaughtErrors, initAnalytics } from "../lib/analytics";
import { startErrorRecordCleanup } from "../lib/errorRecords";
import { isRecord, readStoredJson } from "../lib/storedValue";
import { SETTINGS_KEY, startSettingsSync, useSettingsStore } from "../stores/settingsStore";

// The language stored for the first paint; English when none or an unknown one is stored.
export function startLanguage(): string {
  const stored = readStoredJson(SETTINGS_KEY);
  const language = isRecord(stored) ? stored.appLanguage : undefined;
  return isKnownLanguage(language) ? language : "en";
}

let ready: Promise<void> = Promise.resolve();

// Settles once the page is shown in its start language (or that language failed to load).
export const whenPageReady = (): Promise<void> => ready.catch(() => undefined);

const holds: Promise<unknown>[] = [];

// Start-up work that the page's ready signal also waits for: the main window's switch to the bar's
// size and place, which runs while the start language loads and may end after it.
export function holdPageReady(work: Promise<unknown>): void {
  holds.push(work);
}

// Settles once the start language is in and every held start-up step has ended, well or not.
export const whenStartSettled = (): Promise<void> =>
  whenPageReady()
    .then(() => Promise.allSettled(holds))
    .then(() => undefined);

// Run once per page before the first render; resolves when the start language has loaded.
export function initPage(): Promise<void> {
  ready = start();
  return ready;
}

async function start(): Promise<void> {
  holdPageReady(useSettingsStore.getState().loadSettings());
  startSettingsSync();
  initAnalytics();
  captureUncaughtErrors();
  startErrorRecordCleanup();
  const language = startLanguage();
  applyDirection(language);
  await loadLanguage(language);
}
