// The shortcut editor's rules: what a key press records, whether a recording may be bound, and how
// a row shows an accelerator. Plain functions; the row only feeds them key events.
import type { PageSettings } from "../../api/settings";
import { normalizeAccelerator } from "../../stores/accelerator";
import { defaultSettings, type ShortcutField } from "../../stores/settingsStore";

export type Modifier = "Meta" | "Control" | "Alt" | "Shift";

// The physical codes of the modifier keys; older engines call the Super key "OS".
const modifierCodes: Record<string, Modifier> = {
  MetaLeft: "Meta",
  MetaRight: "Meta",
  OSLeft: "Meta",
  OSRight: "Meta",
  ControlLeft: "Control",
  ControlRight: "Control",
  AltLeft: "Alt",
  AltRight: "Alt",
  ShiftLeft: "Shift",
  ShiftRight: "Shift",
};
const modifierKeys: Record<string, Modifier> = { Meta: "Meta", OS: "Meta", Super: "Meta", Hyper: "Meta", Control: "Control", Alt: "Alt", AltGraph: "Alt", Shift: "Shift" };

export function modifierOf(e: { code: string; key: string }): Modifier | null {
  return modifierCodes[e.code] ?? modifierKeys[e.key] ?? null;
}

// The key's name from its physical code, so that the layout and the held modifiers do not change it.
export function keyNameOf(code: string): string {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (code.startsWith("Arrow")) return code.slice(5);
  return code;
}

export interface KeyEventLike {
  code: string;
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

// The modifiers held, from the modifier keys' own presses and releases. On Linux the engine's
// `metaKey` follows the Meta mask, which the usual X11 keymap puts on the Alt key and never on
// Super, so the flags of a key event cannot tell Super from Alt there.
export class HeldModifiers {
  private readonly held = new Set<Modifier>();

  // Feeds one key event; true when it was a modifier key.
  track(type: "keydown" | "keyup", e: { code: string; key: string }): boolean {
    const m = modifierOf(e);
    if (!m) return false;
    if (type === "keydown") this.held.add(m);
    else this.held.delete(m);
    return true;
  }

  clear(): void {
    this.held.clear();
  }

  // On a Mac the flags are exact and Meta is Cmd; elsewhere Ctrl, Alt and Shift come from the
  // flags as well (a modifier pressed before the field had the focus still counts), Super only from
  // its own key.
  modifiers(e: KeyEventLike, mac: boolean): Modifier[] {
    const meta = mac ? e.metaKey : this.held.has("Meta");
    const on: Record<Modifier, boolean> = { Meta: meta, Control: e.ctrlKey, Alt: e.altKey, Shift: e.shiftKey };
    return (["Meta", "Control", "Alt", "Shift"] as const).filter((m) => on[m]);
  }
}

const writtenModifier = (m: Modifier, mac: boolean) => ({ Meta: mac ? "Cmd" : "Super", Control: "Ctrl", Alt: "Alt", Shift: "Shift" })[m];

// The combination a key press records: held modifiers in the order Cmd (Super on Linux), Ctrl, Alt,
// Shift, then the key; null for a modifier key pressed alone.
export function recordCombination(e: KeyEventLike, held: HeldModifiers, mac: boolean): string | null {
  if (modifierOf(e)) return null;
  const parts = held.modifiers(e, mac).map((m) => writtenModifier(m, mac));
  parts.push(keyNameOf(e.code));
  return parts.join("+");
}

export const reservedCombinations = [
  "Cmd+R", "Cmd+Shift+R", "Cmd+Q", "Cmd+W", "Cmd+Tab", "Cmd+Alt+Esc", "Ctrl+R", "Ctrl+Shift+R", "Ctrl+Q", "Ctrl+W", "Ctrl+Tab", "Ctrl+Alt+Esc",
  "Cmd+Shift+Q", "Cmd+Alt+Q", "Cmd+Alt+W", "Cmd+Alt+R", "Cmd+Shift+W", "Cmd+Shift+Tab", "Cmd+Shift+Alt+Esc", "Ctrl+Shift+Q", "Ctrl+Alt+Q",
  "Ctrl+Alt+W", "Ctrl+Alt+R", "Ctrl+Shift+W", "Ctrl+Shift+Tab", "Ctrl+Shift+Alt+Esc", "Cmd+Space", "Cmd+Option+Space", "Cmd+Shift+Space",
  "Cmd+T", "Ctrl+T", "Cmd+Shift+T", "Ctrl+Shift+T", "Cmd+Slash", "Ctrl+Slash", "Cmd+Shift+Slash", "Ctrl+Shift+Slash",
] as const;

const modifierWords = ["cmd", "ctrl", "alt", "shift", "meta", "command", "control", "option", "super"];
const keyAliases: Record<string, string> = { esc: "Escape", "/": "Slash", return: "Enter", del: "Delete" };

// What the back end binds: its set of modifiers and its key, whatever the spelling and the order.
// Cmd becomes CommandOrControl before registering, that is Control; Meta is Super.
export function boundCombination(accelerator: string): string {
  const parts = String(normalizeAccelerator(accelerator) ?? "").split("+").filter(Boolean);
  const modifiers = new Set<string>();
  let key = "";
  for (const p of parts) {
    const lower = p.toLowerCase();
    if (lower === "commandorcontrol" || lower === "control") modifiers.add("Control");
    else if (lower === "meta" || lower === "super") modifiers.add("Super");
    else if (lower === "alt" || lower === "shift") modifiers.add(lower === "alt" ? "Alt" : "Shift");
    else key = (keyAliases[lower] ?? p).toLowerCase();
  }
  return [...[...modifiers].sort(), key].join("+");
}

const reservedBound = new Set(reservedCombinations.map(boundCombination));

export type ShortcutError = "requires_modifier" | "requires_primary_key" | "shift_only" | "system_reserved" | "already_used";

export const errorTexts: Record<ShortcutError, readonly [key: string, english: string]> = {
  requires_modifier: ["error_requires_modifier", "⚠️ Must start with a modifier (Cmd, Ctrl, Alt, Shift)"],
  requires_primary_key: ["error_requires_primary_key", "⚠️ Must include a primary key (letter, number, etc.)"],
  shift_only: ["error_shift_only", "⚠️ Shift alone is not enough: add Ctrl, Alt or Super (F1 to F24 excepted)"],
  system_reserved: ["error_system_reserved", "🚫 Reserved system shortcut"],
  already_used: ["error_already_used", "⚠️ Shortcut already in use"],
};

// Null when the recording may be bound, else why not. `others` are the stored values of the other
// actions. A grab of Shift plus a key would take that capital letter from every program, so Shift
// alone only goes with a function key.
export function validateShortcut(combination: string, others: readonly string[]): ShortcutError | null {
  const parts = combination.split("+");
  if (parts.length < 2 || !modifierWords.includes(parts[0].toLowerCase())) return "requires_modifier";
  const last = parts[parts.length - 1];
  if (last === "" || modifierWords.includes(last.toLowerCase())) return "requires_primary_key";
  const mods = parts.slice(0, -1).map((p) => p.toLowerCase());
  if (mods.every((m) => m === "shift") && !/^F([1-9]|1[0-9]|2[0-4])$/.test(last)) return "shift_only";
  const bound = boundCombination(combination);
  if (reservedBound.has(bound)) return "system_reserved";
  if (others.some((o) => o !== "" && boundCombination(o) === bound)) return "already_used";
  return null;
}

export interface ShortcutRowSpec {
  field: ShortcutField;
  key: string;
  english: string;
}

export const shortcutGroups: ReadonlyArray<{ key: string; english: string; rows: ShortcutRowSpec[] }> = [
  {
    key: "window_management",
    english: "Open / Close Windows",
    rows: [
      { field: "shortcutListen", key: "listen_window", english: "Toggle Listen" },
      { field: "shortcutContext", key: "context_window", english: "Toggle Vision" },
      { field: "shortcutAnswer", key: "ask_window", english: "Toggle Ask" },
      { field: "shortcutNotes", key: "notes_window", english: "Toggle Notes" },
      { field: "shortcutPanel", key: "panel_window", english: "Toggle Panel" },
    ],
  },
  {
    key: "suggestions_selection",
    english: "Suggestions Selection",
    rows: [1, 2, 3, 4].map((n) => ({ field: `shortcutSuggestion${n}` as ShortcutField, key: `select_suggestion_${n}`, english: `Select suggestion ${n}` })),
  },
  {
    key: "interface_controls",
    english: "Interface & Controls",
    rows: [
      { field: "shortcutOpacity", key: "toggle_interface_opacity", english: "Toggle interface opacity" },
      { field: "shortcutOpacityUp", key: "increase_interface_opacity", english: "Increase interface opacity" },
      { field: "shortcutOpacityDown", key: "decrease_interface_opacity", english: "Decrease interface opacity" },
      { field: "shortcutHide", key: "show_hide_app", english: "Hide/Show windows" },
    ],
  },
];

export const primaryModifier = (mac: boolean) => (mac ? "Cmd" : "Ctrl");
// The store's default in the editor's own form.
export const rowDefault = (row: ShortcutRowSpec, mac: boolean) => defaultSettings[row.field].replace(/^CommandOrControl\+/, `${primaryModifier(mac)}+`);
export const helpWindowCombination = (mac: boolean) => `${primaryModifier(mac)}+/`;

// The stored values of every action but `field`.
export function otherShortcuts(settings: PageSettings, field: ShortcutField): string[] {
  return shortcutGroups.flatMap((g) => g.rows).filter((r) => r.field !== field).map((r) => settings[r.field]);
}

export const isMacPlatform = (platform: unknown) => String(platform).toUpperCase().includes("MAC");
