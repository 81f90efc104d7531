import { useEffect } from "react";
import { create } from "zustand";
import { persist, type PersistStorage, type StorageValue } from "zustand/middleware";
import { isBridgeAvailable, subscribe } from "../api/core";
import { pageEvents } from "../api/pageEvents";
import { shortcutEvents } from "../api/settings";
import { logger } from "../lib/logger";
import { isRecord, readStoredJson, reportBadStored } from "../lib/storedValue";

export interface ThemeColors {
  primary: string;
  secondary: string;
  accent: string;
  background: string;
  backgroundSolid: string;
  surface: string;
  card: string;
  text: string;
  textSecondary: string;
  textMuted: string;
  success: string;
  warning: string;
  error: string;
  info: string;
  border: string;
  divider: string;
  overlay: string;
  interfaceOpacity?: number;
}

export interface Theme {
  id: string;
  name: string;
  isDefault: boolean;
  colors: ThemeColors;
}

export type ThemeMode = "system" | "light" | "dark" | "custom";

export const THEME_KEY = "dorv-theme-storage";
export const colorKeys = [
  "primary", "secondary", "accent", "background", "backgroundSolid", "surface", "card", "text", "textSecondary",
  "textMuted", "success", "warning", "error", "info", "border", "divider", "overlay",
] as const satisfies ReadonlyArray<keyof ThemeColors>;

const emptyColors = (): ThemeColors => ({ ...(Object.fromEntries(colorKeys.map((k) => [k, ""])) as Record<(typeof colorKeys)[number], string>), interfaceOpacity: 90 });

export const darkTheme: Theme = { id: "dark", name: "Dark", isDefault: true, colors: { ...emptyColors(), backgroundSolid: "#040404" } };
export const lightTheme: Theme = { id: "light", name: "Light", isDefault: true, colors: { ...emptyColors(), backgroundSolid: "#767676" } };
const builtIns = [darkTheme, lightTheme];

const kebab = (key: string) => key.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase());
export const themeVariable = (key: string) => `--theme-${kebab(key)}`;

// One text chosen per page, so a window can tell its own broadcasts from the others'.
export const pageSourceId = Math.random().toString(36).slice(2, 11);

export function hexToRgba(hex: string, alpha: number): string {
  let digits = hex.replace(/^#/, "");
  if (digits.length === 3) digits = [...digits].map((d) => d + d).join("");
  const r = parseInt(digits.slice(0, 2), 16);
  const g = parseInt(digits.slice(2, 4), 16);
  const b = parseInt(digits.slice(4, 6), 16);
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

function withAlpha(value: string, alpha: number): string {
  const rgb = /^rgba?\(\s*([^,\s]+)\s*,\s*([^,\s]+)\s*,\s*([^,\s)]+)/i.exec(value.trim());
  if (rgb) return `rgba(${rgb[1]}, ${rgb[2]}, ${rgb[3]}, ${alpha})`;
  if (value.trim().startsWith("#")) return hexToRgba(value.trim(), alpha);
  return value;
}

export function opacityAlphas(opacity: number | undefined): { border: number; card: number } {
  const o = opacity ?? 20;
  const border = 0.1 + (o / 100) * 0.85;
  return { border, card: Math.min(1, border + 0.05) };
}

const clampOpacity = (v: number) => Math.min(100, Math.max(0, Number.isFinite(v) ? v : 0));

// Every inline variable a theme may set, so applying one never leaves a colour of the last behind.
const inlineVariables = [...colorKeys.map(themeVariable)];

// A built-in whose colours differ from its definition is another window's preview of it: its colours are painted.
const isPreviewOfBuiltIn = (theme: Theme) => {
  const builtIn = builtIns.find((t) => t.id === theme.id);
  return !!builtIn && colorKeys.some((k) => (theme.colors?.[k] ?? "") !== builtIn.colors[k]);
};

export function paintTheme(theme: Theme, opacity: number | undefined, root: HTMLElement = document.documentElement): void {
  const o = opacity ?? 20;
  root.setAttribute("data-background-opacity", String(o));
  const { border, card } = opacityAlphas(o);
  for (const v of inlineVariables) root.style.removeProperty(v);
  for (const cls of [...root.classList]) if (cls === "theme-light" || cls === "theme-dark" || cls.startsWith("theme-custom-")) root.classList.remove(cls);
  root.classList.add(`theme-${theme.id}`);
  if (theme.isDefault) {
    const solid = theme.colors.backgroundSolid;
    root.style.setProperty("--theme-card", hexToRgba(solid, card), "important");
    root.style.setProperty("--theme-border", hexToRgba(solid, border), "important");
    if (isPreviewOfBuiltIn(theme)) paintColors(theme.colors, border, card, root);
    return;
  }
  paintColors(theme.colors, border, card, root);
  if (!theme.colors.backgroundSolid) root.style.setProperty("--theme-background-solid", theme.id.includes("light") ? "#f8f9fa" : "#000000");
}

function paintColors(colors: ThemeColors, border: number, card: number, root: HTMLElement): void {
  for (const key of colorKeys) {
    const value = colors[key];
    if (!value) continue;
    if (key === "primary" || key === "surface" || key === "card" || key === "border")
      root.style.setProperty(themeVariable(key), withAlpha(value, key === "card" ? card : border), "important");
    else root.style.setProperty(themeVariable(key), value);
  }
}

interface ThemeState {
  currentMode: ThemeMode;
  currentTheme: Theme;
  backgroundOpacity: number;
  customThemes: Theme[];
  setMode(mode: ThemeMode): void;
  setBackgroundOpacity(percent: number): void;
  setTheme(id: string): void;
  createCustomTheme(t: { name: string; colors: Partial<ThemeColors> }): string;
  updateCustomTheme(id: string, changes: Partial<Omit<Theme, "colors">> & { colors?: Partial<ThemeColors> }): void;
  deleteCustomTheme(id: string): void;
  duplicateTheme(id: string, name: string): string | undefined;
  getThemeById(id: string): Theme | undefined;
  getAllThemes(): Theme[];
  applySystemTheme(): void;
  applyThemeToDOM(skipBroadcast?: boolean): void;
  broadcastThemeSync(): void;
}

const APPLY_DELAY_MS = 50;
let applyTimer: ReturnType<typeof setTimeout> | null = null;
let pendingBroadcast = false;

// Set while a window takes in another window's theme: the sender has stored it already, and a preview
// from the theme editor must not be stored by every other window.
let memoryOnly = false;
function inMemory(change: () => void): void {
  memoryOnly = true;
  try {
    change();
  } finally {
    memoryOnly = false;
  }
}
type Persisted = Pick<ThemeState, "currentMode" | "currentTheme" | "backgroundOpacity" | "customThemes">;
const sharedStorage: PersistStorage<Persisted> = {
  getItem: (name) => {
    const value = readStoredJson(name);
    if (value === undefined) return null;
    if (isRecord(value)) return value as unknown as StorageValue<Persisted>;
    reportBadStored(name, "not an object");
    return null;
  },
  setItem: (name, value) => {
    if (memoryOnly || typeof localStorage === "undefined") return;
    // Another key grown to the storage's quota must not make a theme change throw.
    try {
      localStorage.setItem(name, JSON.stringify(value));
    } catch (e) {
      logger.warn("The theme could not be kept", { error: String(e) });
    }
  },
  removeItem: (name) => localStorage.removeItem(name),
};

const modes: ThemeMode[] = ["system", "light", "dark", "custom"];
const isTheme = (v: unknown): v is Theme =>
  isRecord(v) &&
  typeof v.id === "string" &&
  typeof v.name === "string" &&
  typeof v.isDefault === "boolean" &&
  isRecord(v.colors) &&
  colorKeys.every((k) => typeof (v.colors as Record<string, unknown>)[k] === "string" || (v.colors as Record<string, unknown>)[k] === undefined);

// The stored fields that can be used; the others keep their defaults and are named in one line.
function usableStored(persisted: unknown): Partial<Persisted> {
  if (persisted === undefined) return {};
  if (!isRecord(persisted)) {
    reportBadStored(THEME_KEY, "no state");
    return {};
  }
  const out: Partial<Persisted> = {};
  const bad: string[] = [];
  const take = <K extends keyof Persisted>(key: K, ok: (v: unknown) => boolean) => {
    if (!(key in persisted)) return;
    if (ok(persisted[key])) out[key] = persisted[key] as Persisted[K];
    else bad.push(key);
  };
  take("currentMode", (v) => modes.includes(v as ThemeMode));
  take("currentTheme", isTheme);
  take("backgroundOpacity", (v) => typeof v === "number" && Number.isFinite(v));
  if ("customThemes" in persisted) {
    const list = persisted.customThemes;
    if (!Array.isArray(list)) bad.push("customThemes");
    else {
      out.customThemes = list.filter(isTheme);
      if (out.customThemes.length !== list.length) bad.push("customThemes");
    }
  }
  if (bad.length) reportBadStored(THEME_KEY, `bad ${bad.join(", ")}`);
  return out;
}

export const prefersDark = () => typeof window !== "undefined" && !!window.matchMedia?.("(prefers-color-scheme: dark)").matches;

export const useThemeStore = create<ThemeState>()(
  persist(
    (set, get) => ({
      currentMode: "system",
      currentTheme: darkTheme,
      backgroundOpacity: 20,
      customThemes: [],

      setMode(mode) {
        if (mode === "system") {
          set({ currentMode: "system" });
          get().applySystemTheme();
          return;
        }
        if (mode === "light" || mode === "dark") {
          set({ currentMode: mode, currentTheme: mode === "light" ? lightTheme : darkTheme });
        } else {
          const s = get();
          const current = s.customThemes.find((t) => t.id === s.currentTheme.id);
          const latest = s.customThemes[s.customThemes.length - 1];
          set({ currentMode: "custom", currentTheme: current ?? latest ?? s.currentTheme });
        }
        get().applyThemeToDOM();
      },

      setBackgroundOpacity(percent) {
        const o = clampOpacity(percent);
        set({ backgroundOpacity: o });
        if (typeof document !== "undefined") document.documentElement.setAttribute("data-background-opacity", String(o));
        get().applyThemeToDOM();
      },

      setTheme(id) {
        const theme = get().getThemeById(id);
        if (!theme) {
          logger.warn("Unknown theme", { id });
          return;
        }
        set({ currentTheme: theme, currentMode: theme.isDefault ? (theme.id === "light" ? "light" : "dark") : "custom" });
        get().applyThemeToDOM();
      },

      createCustomTheme({ name, colors }) {
        const id = `custom-${Date.now()}-${Math.random().toString(36).slice(2, 8)}`;
        const theme: Theme = { id, name, isDefault: false, colors: { ...emptyColors(), ...colors } };
        set({ customThemes: [...get().customThemes, theme] });
        get().broadcastThemeSync();
        return id;
      },

      updateCustomTheme(id, changes) {
        const s = get();
        const merge = (t: Theme): Theme => ({ ...t, ...changes, id: t.id, isDefault: false, colors: { ...t.colors, ...(changes.colors ?? {}) } });
        const customThemes = s.customThemes.map((t) => (t.id === id ? merge(t) : t));
        const isCurrent = s.currentTheme.id === id;
        set({ customThemes, ...(isCurrent ? { currentTheme: merge(s.currentTheme) } : {}) });
        if (isCurrent) get().applyThemeToDOM();
        else get().broadcastThemeSync();
      },

      deleteCustomTheme(id) {
        if (get().currentTheme.id === id) {
          set({ currentTheme: darkTheme, currentMode: "dark" });
          get().applyThemeToDOM(true);
        }
        set({ customThemes: get().customThemes.filter((t) => t.id !== id) });
        get().broadcastThemeSync();
      },

      duplicateTheme(id, name) {
        const source = get().getThemeById(id);
        if (!source) return undefined;
        const colors = { ...source.colors };
        if (source.isDefault && typeof document !== "undefined") {
          const root = document.documentElement;
          const saved = root.className;
          const savedStyle = root.getAttribute("style");
          root.className = `theme-${source.id}`;
          root.removeAttribute("style");
          const computed = getComputedStyle(root);
          for (const key of colorKeys) if (!colors[key]) colors[key] = computed.getPropertyValue(themeVariable(key)).trim();
          root.className = saved;
          if (savedStyle !== null) root.setAttribute("style", savedStyle);
        }
        return get().createCustomTheme({ name, colors });
      },

      getThemeById: (id) => builtIns.find((t) => t.id === id) ?? get().customThemes.find((t) => t.id === id),
      getAllThemes: () => [...builtIns, ...get().customThemes],

      applySystemTheme() {
        set({ currentTheme: prefersDark() ? darkTheme : lightTheme });
        get().applyThemeToDOM();
      },

      // A throttle, not a debounce: the first call of a burst paints 50 ms later with the state of
      // that moment, so a slider being dragged repaints (and syncs other windows) as it moves.
      applyThemeToDOM(skipBroadcast = false) {
        if (!skipBroadcast) pendingBroadcast = true;
        if (applyTimer) return;
        applyTimer = setTimeout(() => {
          applyTimer = null;
          const s = get();
          if (typeof document !== "undefined") paintTheme(s.currentTheme, s.backgroundOpacity);
          if (pendingBroadcast) {
            pendingBroadcast = false;
            s.broadcastThemeSync();
          }
        }, APPLY_DELAY_MS);
      },

      broadcastThemeSync() {
        if (!isBridgeAvailable()) return;
        const s = get();
        pageEvents.emit("theme-sync", {
          currentTheme: s.currentTheme,
          currentMode: s.currentMode,
          backgroundOpacity: s.backgroundOpacity,
          customThemes: s.customThemes,
          sourceId: pageSourceId,
        }).catch((e) => logger.warn("Theme sync failed", { error: String(e) }));
      },
    }),
    {
      name: THEME_KEY,
      version: 0,
      storage: sharedStorage,
      partialize: (s) => ({ currentMode: s.currentMode, currentTheme: s.currentTheme, backgroundOpacity: s.backgroundOpacity, customThemes: s.customThemes }),
      // A stored built-in is replaced by its definition, so old copies never go stale.
      merge: (persisted, current) => {
        const p = usableStored(persisted);
        const merged = { ...current, ...p };
        const builtIn = builtIns.find((t) => t.id === merged.currentTheme?.id);
        if (builtIn) merged.currentTheme = builtIn;
        if (!merged.currentTheme) merged.currentTheme = darkTheme;
        return merged;
      },
    },
  ),
);

// Paint what was restored: the system's choice in system mode, else the stored theme.
export function initTheme(): () => void {
  const paint = () => {
    const s = useThemeStore.getState();
    document.documentElement.setAttribute("data-background-opacity", String(s.backgroundOpacity));
    // Nothing is sent at start: a window opening while another previews a theme would end the preview.
    if (s.currentMode === "system") inMemory(() => useThemeStore.setState({ currentTheme: prefersDark() ? darkTheme : lightTheme }));
    s.applyThemeToDOM(true);
  };
  if (useThemeStore.persist.hasHydrated()) {
    paint();
    return () => {};
  }
  return useThemeStore.persist.onFinishHydration(paint);
}

export function watchSystemTheme(): () => void {
  const query = window.matchMedia?.("(prefers-color-scheme: dark)");
  if (!query) return () => {};
  const onChange = () => {
    if (useThemeStore.getState().currentMode === "system") useThemeStore.getState().applySystemTheme();
  };
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}

interface ThemeSyncPayload {
  currentTheme: Theme;
  currentMode: ThemeMode;
  backgroundOpacity?: number;
  customThemes: Theme[];
  sourceId: string;
}

export function applyThemeSync(p: ThemeSyncPayload): void {
  if (!p || p.sourceId === pageSourceId) return;
  inMemory(() =>
    useThemeStore.setState({
      currentMode: p.currentMode,
      currentTheme: p.currentTheme,
      customThemes: p.customThemes ?? [],
      backgroundOpacity: p.backgroundOpacity ?? 20,
    }),
  );
  useThemeStore.getState().applyThemeToDOM(true);
}

export function toggleOpacity(): void {
  const s = useThemeStore.getState();
  s.setBackgroundOpacity(s.backgroundOpacity > 35 ? 20 : 90);
}

export function adjustOpacity(step: unknown): void {
  const sign = Math.sign(Number(step) || 0);
  if (sign === 0) return;
  const s = useThemeStore.getState();
  s.setBackgroundOpacity(s.backgroundOpacity + sign * 10);
}

// The theme hooks every page installs: restore, follow the system, follow the other windows, the opacity shortcuts.
export function useThemeHooks(): void {
  useEffect(() => initTheme(), []);
  useEffect(() => watchSystemTheme(), []);
  useEffect(() => {
    if (!isBridgeAvailable()) return;
    const stops = [
      subscribe(() => pageEvents.listen<ThemeSyncPayload>("theme-sync", (p) => applyThemeSync(p))),
      subscribe(() => shortcutEvents.onToggleBackgroundOpacity(() => toggleOpacity())),
      subscribe(() => shortcutEvents.onAdjustBackgroundOpacity((p) => adjustOpacity(p))),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);
}
