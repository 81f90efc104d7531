import type { PageSettings } from "../../api/settings";
import { acceleratorText } from "../../stores/accelerator";

// How an accelerator from the settings reads in the help: the same names as the Shortcuts tab's key caps.
export function displayAccelerator(accelerator: string | undefined | null, mac: boolean): string | null {
  if (!accelerator) return null;
  return acceleratorText(accelerator, mac);
}

export const isMacPlatform = (platform: string) => platform.toUpperCase().includes("MAC");

type Row = readonly [key: string, english: string, keys: keyof PageSettings | "help" | "escape"];

export const helpRows: readonly Row[] = [
  ["listen_window", "Toggle Listen", "shortcutListen"],
  ["ask_window", "Toggle Ask", "shortcutAnswer"],
  ["context_window", "Toggle Vision", "shortcutContext"],
  ["notes_window", "Toggle Notes", "shortcutNotes"],
  ["panel_window", "Toggle Panel", "shortcutPanel"],
  ["show_hide_app", "Hide/Show windows", "shortcutHide"],
  ["toggle_interface_opacity", "Toggle interface opacity", "shortcutOpacity"],
  ["increase_interface_opacity", "Increase interface opacity", "shortcutOpacityUp"],
  ["decrease_interface_opacity", "Decrease interface opacity", "shortcutOpacityDown"],
  ["help_window_shortcut", "Open/Close this help", "help"],
  ["close_help_window", "Close help window", "escape"],
  ["select_suggestion_1", "Select suggestion 1", "shortcutSuggestion1"],
  ["select_suggestion_2", "Select suggestion 2", "shortcutSuggestion2"],
  ["select_suggestion_3", "Select suggestion 3", "shortcutSuggestion3"],
  ["select_suggestion_4", "Select suggestion 4", "shortcutSuggestion4"],
];

export function helpKeys(keys: Row[2], settings: Partial<PageSettings>, mac: boolean): string | null {
  if (keys === "help") return mac ? "Cmd+/" : "Ctrl+/";
  if (keys === "escape") return "Esc";
  return displayAccelerator(settings[keys] as string | undefined, mac);
}
