import { useEffect } from "react";
import { useThemeStore, type ThemeMode } from "../../stores/themeStore";

export interface FoundTheme {
  mode: ThemeMode;
  themeId: string;
}

export function currentTheme(): FoundTheme {
  const s = useThemeStore.getState();
  return { mode: s.currentMode, themeId: s.currentTheme.id };
}

// Back to the theme the tutorial found: a custom theme by its id (the mode alone would pick whichever
// custom theme comes last), the other modes by their mode.
export function restoreTheme(found: FoundTheme): void {
  const s = useThemeStore.getState();
  if (found.mode === "custom" && s.getThemeById(found.themeId)) s.setTheme(found.themeId);
  else if (found.mode !== "dark") s.setMode(found.mode);
}

// While shown: the dark theme and a page that does not scroll; both as they were afterwards.
export function useTutorialScreen(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    const found = currentTheme();
    if (found.mode !== "dark") useThemeStore.getState().setMode("dark");
    const root = document.documentElement;
    const before = [root.style.overflow, document.body.style.overflow];
    root.style.overflow = "hidden";
    document.body.style.overflow = "hidden";
    return () => {
      root.style.overflow = before[0];
      document.body.style.overflow = before[1];
      restoreTheme(found);
    };
  }, [active]);
}
