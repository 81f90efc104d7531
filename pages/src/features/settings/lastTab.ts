// The settings window opens on the tab it showed last, across start-ups.
export const LAST_TAB_KEY = "panel-last-tab";
export const tabs = ["settings", "styles", "shortcuts", "account"] as const;
export type Tab = (typeof tabs)[number];

export function readLastTab(): Tab {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(LAST_TAB_KEY);
  } catch {
    // no storage: the first tab
  }
  return (tabs as readonly string[]).includes(stored ?? "") ? (stored as Tab) : "settings";
}

export function storeLastTab(tab: Tab): void {
  try {
    localStorage.setItem(LAST_TAB_KEY, tab);
  } catch {
    // the tab is still shown; only the next start-up forgets it
  }
}
