// The settings window opens on the tab it showed last, across start-ups.
import { readStoredChoice } from "../../lib/storedValue";

export const LAST_TAB_KEY = "panel-last-tab";
export const tabs = ["settings", "styles", "shortcuts", "account"] as const;
export type Tab = (typeof tabs)[number];

export function readLastTab(): Tab {
  return readStoredChoice(LAST_TAB_KEY, tabs) ?? "settings";
}

export function storeLastTab(tab: Tab): void {
  try {
    localStorage.setItem(LAST_TAB_KEY, tab);
  } catch {
    // the tab is still shown; only the next start-up forgets it
  }
}
