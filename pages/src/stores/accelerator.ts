// Accelerator texts as the shortcut editor writes them, and as the back end's parser reads them.

export function normalizeAccelerator(text: unknown): unknown {
  if (typeof text !== "string" || text === "") return text;
  const parts = text
    .split("+")
    .map((p) => p.trim())
    .filter((p) => p !== "")
    .map((p) => {
      switch (p.toLowerCase()) {
        case "cmd":
        case "command":
          return "CommandOrControl";
        case "ctrl":
        case "control":
          return "Control";
        case "alt":
        case "option":
          return "Alt";
        case "shift":
          return "Shift";
        // A modifier of its own on Linux, never folded into Ctrl.
        case "super":
          return "Super";
        default:
          return [...p].length === 1 ? p.toUpperCase() : p;
      }
    });
  return [...new Set(parts)].join("+");
}

const symbols: Record<string, string> = {
  Cmd: "⌘",
  Ctrl: "⌃",
  Alt: "⌥",
  Shift: "⇧",
  Space: "␣",
  Enter: "⏎",
  Tab: "⇥",
  Escape: "⎋",
  Backspace: "⌫",
  Delete: "⌦",
  Up: "↑",
  Down: "↓",
  Left: "←",
  Right: "→",
};

export interface KeyCap {
  label: string;
  symbol: string;
}

// Key caps of an accelerator: CommandOrControl is Cmd on a Mac and Ctrl elsewhere; Meta is Cmd on a Mac
// and Super elsewhere, the key the back end binds it to; Super stays Super.
export function acceleratorKeyCaps(accelerator: string, mac = false): KeyCap[] {
  return accelerator
    .split("+")
    .map((p) => p.trim())
    .filter((p) => p !== "")
    .map((p) => {
      let label = p;
      if (p === "CommandOrControl") label = mac ? "Cmd" : "Ctrl";
      else if (p === "Meta") label = mac ? "Cmd" : "Super";
      else if (p === "Command") label = "Cmd";
      else if (p === "Control") label = "Ctrl";
      else if (p === "Option") label = "Alt";
      return { label, symbol: symbols[label] ?? label };
    });
}
