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

// Key caps of an accelerator. On a Mac: CommandOrControl and Meta are Cmd, shown with the Mac's
// symbols. Elsewhere the caps read as a Linux desktop names them: Ctrl (for CommandOrControl), Alt,
// Shift, Super (Meta is bound to Super) and each key by its own name.
export function acceleratorKeyCaps(accelerator: string, mac = false): KeyCap[] {
  return accelerator
    .split("+")
    .map((p) => p.trim())
    .filter((p) => p !== "")
    .map((p) => {
      const label = keyCapName(p, mac);
      return { label, symbol: mac ? (symbols[label] ?? label) : label };
    });
}

function keyCapName(part: string, mac: boolean): string {
  switch (part) {
    case "CommandOrControl":
      return mac ? "Cmd" : "Ctrl";
    case "Command":
      return "Cmd";
    case "Meta":
      return mac ? "Cmd" : "Super";
    case "Control":
      return "Ctrl";
    case "Option":
      return "Alt";
    default:
      return part;
  }
}

// An accelerator as one line of text: the key caps' names joined by "+", on a Mac with its arrows
// for a final Up or Down.
export function acceleratorText(accelerator: string, mac = false): string {
  const names = acceleratorKeyCaps(accelerator, mac).map((c) => c.label);
  if (mac && names.length > 1 && (names[names.length - 1] === "Up" || names[names.length - 1] === "Down")) names[names.length - 1] = symbols[names[names.length - 1]];
  return names.join("+");
}
