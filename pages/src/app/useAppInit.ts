import { useEffect } from "react";
import { notesService } from "../api/notes";
import { isBridgeAvailable } from "../bridge/ipc";
import { logger } from "../lib/logger";
import { useSettingsStore } from "../stores/settingsStore";
import { useThemeHooks } from "../stores/themeStore";

export const NOTES_CLEANUP_EVERY_MS = 3_600_000;

// Old notes go once at start and then hourly, each time with the setting current then.
export function startNotesCleanup(): () => void {
  let reported = false;
  const run = () => {
    const days = useSettingsStore.getState().autoDeleteDays ?? 30;
    notesService.cleanupOldNotes(days).catch((e) => {
      if (reported) return;
      reported = true;
      logger.error("[useAppInit] Failed to cleanup old notes:", {}, e);
    });
  };
  run();
  const timer = setInterval(run, NOTES_CLEANUP_EVERY_MS);
  return () => clearInterval(timer);
}

// Every window, once. The settings were loaded and their sync started before the first render.
export function useAppInit(): void {
  useThemeHooks();
  useEffect(() => {
    if (!isBridgeAvailable()) return;
    return startNotesCleanup();
  }, []);
}
