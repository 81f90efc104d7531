import type { Theme, ThemeColors } from "../../stores/themeStore";

export const TICK_COUNT = 21;

// The scale under the opacity slider: a tick every 5 %, the ones up to the value drawn tall.
export function opacityTicks(opacity: number): Array<{ at: number; tall: boolean }> {
  return Array.from({ length: TICK_COUNT }, (_, i) => ({ at: i * 5, tall: i * 5 <= opacity }));
}

type Read = (variable: string) => string;

// The two small colours of a theme card, for themes that leave their colours to the stylesheet.
export function swatchColors(theme: Theme, active: boolean, computed: Read): { background: string; text: string } {
  const pick = (key: "background" | "text") => {
    if (theme.colors[key]) return theme.colors[key];
    const live = active ? computed(`--theme-${key}`).trim() : "";
    if (live) return live;
    if (theme.isDefault) return key === "text" ? "#ffffff" : theme.id === "light" ? "#ffffff" : "#0f0f0f";
    if (key === "background" && theme.colors.backgroundSolid) return theme.colors.backgroundSolid;
    return "#000000";
  };
  return { background: pick("background"), text: pick("text") };
}

// A background change also colours the cards, so the windows' bodies follow it.
export function withColor(colors: ThemeColors, key: EditableKey, value: string): ThemeColors {
  return key === "background" ? { ...colors, background: value, card: value } : { ...colors, [key]: value };
}

export type EditableKey = "background" | "backgroundSolid" | "text";
