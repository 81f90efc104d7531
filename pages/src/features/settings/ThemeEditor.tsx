import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { isBridgeAvailable } from "../../api/core";
import { pageEvents } from "../../api/pageEvents";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";
import { pageSourceId, themeVariable, useThemeStore, type Theme, type ThemeColors, type ThemeMode } from "../../stores/themeStore";
import { swatchColors, withColor, type EditableKey } from "./themeRules";

const modes: ReadonlyArray<readonly [ThemeMode, string]> = [
  ["light", "Light"],
  ["dark", "Dark"],
  ["system", "System"],
  ["custom", "Custom"],
];

const readRoot = (variable: string) => getComputedStyle(document.documentElement).getPropertyValue(variable);

export function ThemeCard({ theme, active, onEdit }: { theme: Theme; active: boolean; onEdit: (theme: Theme) => void }) {
  const { t } = useI18n();
  const store = useThemeStore.getState;
  const swatch = swatchColors(theme, active, readRoot);
  return (
    <li className={active ? "theme-card active" : "theme-card"} data-testid={`theme-card-${theme.id}`}>
      <span className="theme-swatches" aria-hidden="true">
        <span className="theme-swatch" data-testid="swatch-background" style={{ background: swatch.background }} />
        <span className="theme-swatch" data-testid="swatch-text" style={{ background: swatch.text }} />
      </span>
      <span className="theme-card-name">
        {theme.name}
        {theme.isDefault && <small> {t("theme_tab", "default", "(Default)")}</small>}
      </span>
      <span className="theme-card-actions">
        <button type="button" className={active ? "settings-button primary" : "settings-button"} disabled={active} onClick={() => store().setTheme(theme.id)}>
          {active ? t("theme_tab", "active", "Active") : t("theme_tab", "apply", "Apply")}
        </button>
        {!theme.isDefault && (
          <button type="button" className="settings-button" onClick={() => onEdit(theme)}>
            {t("theme_tab", "edit", "Edit")}
          </button>
        )}
        <button type="button" className="settings-button" onClick={() => store().duplicateTheme(theme.id, `${theme.name} Copy`)}>
          {t("theme_tab", "duplicate", "Duplicate")}
        </button>
        {!theme.isDefault && (
          <button type="button" className="settings-button danger" onClick={() => store().deleteCustomTheme(theme.id)}>
            {t("theme_tab", "delete", "Delete")}
          </button>
        )}
      </span>
    </li>
  );
}

interface Editing {
  id: string;
  colors: ThemeColors;
}
interface Preview {
  colors: ThemeColors;
  remembered: Theme;
  mode: ThemeMode;
}

const rows: ReadonlyArray<readonly [EditableKey, string, string]> = [
  ["background", "background", "Background"],
  ["backgroundSolid", "background_solid_mode", "Solid Background Mode"],
  ["text", "text", "Text"],
];

function sendPreview(colors: ThemeColors, remembered: Theme): void {
  if (!isBridgeAvailable()) return;
  const s = useThemeStore.getState();
  pageEvents
    .emit("theme-sync", {
      currentTheme: { id: remembered.id, name: remembered.name, isDefault: remembered.isDefault, colors },
      currentMode: s.currentMode,
      customThemes: s.customThemes,
      backgroundOpacity: s.backgroundOpacity,
      sourceId: pageSourceId,
    })
    .catch((e) => logger.warn("Theme preview sync failed", { error: String(e) }));
}

function paintPreview(colors: ThemeColors): void {
  const root = document.documentElement;
  for (const [key, value] of Object.entries(colors)) if (typeof value === "string" && value) root.style.setProperty(themeVariable(key), value);
}

// Puts the page back on the stored theme after colours were tried on it alone.
const repaintCurrent = () => useThemeStore.getState().applyThemeToDOM(true);

export function ThemeEditor() {
  const { t } = useI18n();
  const { currentMode, currentTheme, getAllThemes } = useThemeStore();
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [name, setName] = useState("");
  const all = getAllThemes();

  const startPreview = (): Preview => {
    const s = useThemeStore.getState();
    const p = { colors: { ...s.currentTheme.colors }, remembered: s.currentTheme, mode: s.currentMode };
    setPreview(p);
    return p;
  };

  const openCreate = () => {
    setEditing(null);
    if (!preview) startPreview();
    setOpen(true);
  };
  const openEdit = (theme: Theme) => {
    setPreview(null);
    setEditing({ id: theme.id, colors: { ...theme.colors } });
    setOpen(true);
  };

  const change = (key: EditableKey, value: string) => {
    if (editing) {
      setEditing({ ...editing, colors: withColor(editing.colors, key, value) });
      const root = document.documentElement;
      root.style.setProperty(themeVariable(key), value);
      if (key === "background") root.style.setProperty("--theme-card", value);
      return;
    }
    const p = preview ?? startPreview();
    const colors = withColor(p.colors, key, value);
    setPreview({ ...p, colors });
    paintPreview(colors);
    sendPreview(colors, p.remembered);
  };

  const close = () => {
    setOpen(false);
    setEditing(null);
    setPreview(null);
    setName("");
  };

  const cancelPreview = (p: Preview) => {
    const s = useThemeStore.getState();
    // A preview started in system mode goes back to following the system, not to a fixed theme.
    if (p.mode === "system") s.setMode("system");
    else if (s.getThemeById(p.remembered.id)) s.setTheme(p.remembered.id);
    else s.applyThemeToDOM();
  };

  const cancel = () => {
    if (preview) cancelPreview(preview);
    else if (editing) repaintCurrent();
    close();
  };

  const saveEdit = () => {
    if (!editing) return;
    const s = useThemeStore.getState();
    s.updateCustomTheme(editing.id, { colors: editing.colors });
    // Only the current theme is painted by the update; another theme's colours were tried on this page alone.
    if (s.currentTheme.id !== editing.id) repaintCurrent();
    close();
  };

  const create = () => {
    const trimmed = name.trim();
    if (!preview || !trimmed) return;
    const s = useThemeStore.getState();
    const id = s.createCustomTheme({ name: trimmed, colors: preview.colors });
    s.setTheme(id);
    close();
  };

  const onNameKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      create();
    } else if (e.key === "Escape") {
      e.preventDefault();
      cancel();
    }
  };

  // Leaving the tab with the dialog open ends what it was doing, as Cancel would.
  const live = useRef({ editing, preview });
  live.current = { editing, preview };
  useEffect(
    () => () => {
      const { editing: e, preview: p } = live.current;
      if (p) cancelPreview(p);
      else if (e) repaintCurrent();
    },
    [],
  );

  const colors = editing?.colors ?? preview?.colors ?? currentTheme.colors;
  const remembered = preview?.remembered;
  const placeholder = remembered
    ? `${remembered.isDefault ? (remembered.id === "light" ? t("theme_tab", "light", "Light") : t("theme_tab", "dark", "Dark")) : remembered.name} ${t("theme_tab", "custom_suffix", "custom")}`
    : "";

  return (
    <div className="theme-editor" data-testid="theme-editor">
      <h5>{t("theme_tab", "appearance_mode", "Appearance mode")}</h5>
      <div className="theme-modes" role="group" aria-label={t("theme_tab", "appearance_mode", "Appearance mode")}>
        {modes.map(([mode, english]) => (
          <button
            key={mode}
            type="button"
            className={mode === currentMode ? "theme-mode active" : "theme-mode"}
            aria-pressed={mode === currentMode}
            data-testid={`theme-mode-${mode}`}
            onClick={() => useThemeStore.getState().setMode(mode)}
          >
            {t("theme_tab", mode, english)}
          </button>
        ))}
      </div>

      <h5>{t("theme_tab", "available_themes", "Available themes")}</h5>
      <ul className="theme-cards">
        {all.map((theme) => (
          <ThemeCard key={theme.id} theme={theme} active={theme.id === currentTheme.id} onEdit={openEdit} />
        ))}
      </ul>

      <h5>{t("theme_tab", "customize_colors", "Customize colors")}</h5>
      <div className="theme-customize">
        <p>{t("theme_tab", "create_theme_instruction", "Change the colours to preview them, then save them as a new theme.")}</p>
        <button type="button" className="settings-button primary" data-testid="open-color-dialog" onClick={openCreate}>
          {t("theme_tab", "create_new_theme", "Create a new theme")}
        </button>
      </div>

      {open && (
        <div className="settings-modal-backdrop">
          <div className="settings-modal theme-dialog" role="dialog" aria-modal="true" aria-label={t("theme_tab", "color_customization", "Colour customization")} data-testid="color-dialog">
            <div className="theme-dialog-head">
              <h3>{t("theme_tab", "color_customization", "Colour customization")}</h3>
              <button type="button" className="settings-icon-button" aria-label={t("theme_tab", "close", "Close")} data-testid="color-dialog-close" onClick={cancel}>
                ×
              </button>
            </div>
            {rows.map(([key, label, english]) => (
              <label key={key} className="theme-color-row">
                <span className="theme-swatch" style={{ background: key === "backgroundSolid" ? colors.backgroundSolid || colors.background : colors[key] }} />
                <span className="theme-color-label">{t("theme_tab", label, english)}</span>
                <input
                  type="text"
                  className="settings-select"
                  placeholder="#000000"
                  spellCheck={false}
                  value={colors[key]}
                  data-testid={`color-${key}`}
                  onChange={(e) => change(key, e.currentTarget.value)}
                />
              </label>
            ))}
            {editing ? (
              <div className="settings-modal-actions">
                <button type="button" className="settings-button" onClick={cancel}>
                  {t("settings", "cancel", "Cancel")}
                </button>
                <button type="button" className="settings-button primary" data-testid="save-theme" onClick={saveEdit}>
                  {t("theme_tab", "save_changes", "Save changes")}
                </button>
              </div>
            ) : (
              <>
                <p className="theme-preview-notice" data-testid="preview-notice">
                  {t("theme_tab", "preview_mode_active", "Preview mode: the changes show in every window until you save or cancel.")}
                </p>
                <label className="theme-name-row">
                  <span>{t("theme_tab", "new_theme_name_label", "New theme name")}</span>
                  <input
                    type="text"
                    className="settings-select"
                    value={name}
                    placeholder={placeholder}
                    data-testid="new-theme-name"
                    onChange={(e) => setName(e.currentTarget.value)}
                    onKeyDown={onNameKey}
                  />
                </label>
                <div className="settings-modal-actions">
                  <button type="button" className="settings-button" data-testid="cancel-preview" onClick={cancel}>
                    {t("settings", "cancel", "Cancel")}
                  </button>
                  <button type="button" className="settings-button primary" data-testid="create-theme" disabled={!name.trim()} onClick={create}>
                    {remembered?.isDefault ? t("theme_tab", "create", "Create") : t("theme_tab", "save_as_new", "Save as new")}
                  </button>
                </div>
              </>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
