import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { useI18n } from "../../i18n/useI18n";
import { trackEvent } from "../../lib/analytics";
import { useToast } from "../../lib/toast";
import { acceleratorKeyCaps } from "../../stores/accelerator";
import { useSettingsStore, type ShortcutField } from "../../stores/settingsStore";
import { ConfirmResetModal } from "./ConfirmResetModal";
import { recordingPause, type ShortcutPause } from "./shortcutPause";
import {
  boundCombination,
  errorTexts,
  helpWindowCombination,
  HeldModifiers,
  otherShortcuts,
  recordCombination,
  rowDefault,
  shortcutGroups,
  validateShortcut,
  type ShortcutError,
  type ShortcutRowSpec,
} from "./shortcutRules";

// How long an invalid recording stays on screen before the row takes its default.
export const INVALID_SHOWN_MS = 1500;

function KeyCaps({ accelerator, mac, empty }: { accelerator: string; mac: boolean; empty: string }) {
  if (!accelerator) return <span className="shortcut-empty">{empty}</span>;
  return (
    <span className="shortcut-caps" dir="ltr" data-accelerator={accelerator}>
      {acceleratorKeyCaps(accelerator, mac).map((cap, i) => (
        <kbd key={i} title={cap.label} data-label={cap.label}>
          {cap.symbol}
        </kbd>
      ))}
    </span>
  );
}

export function ShortcutRow({ row, mac, pause = recordingPause }: { row: ShortcutRowSpec; mac: boolean; pause?: ShortcutPause }) {
  const { t } = useI18n();
  const value = useSettingsStore((s) => s[row.field]);
  const [recording, setRecording] = useState(false);
  const [error, setError] = useState<ShortcutError | null>(null);
  const held = useRef(new HeldModifiers());
  const field = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const pending = useRef<Promise<unknown>>(Promise.resolve());
  const label = t("shortcuts_tab", row.key, row.english);
  const fallback = rowDefault(row, mac);

  useEffect(() => () => clearTimeout(timer.current), []);
  useEffect(() => {
    if (recording) field.current?.focus();
  }, [recording]);
  useEffect(() => {
    if (!recording) return;
    const release = pause.hold();
    return () => release(pending.current);
  }, [recording, pause]);

  const change = (accelerator: string) => (pending.current = useSettingsStore.getState().setShortcut(row.field as ShortcutField, accelerator));
  const close = () => {
    held.current.clear();
    setRecording(false);
  };

  function onKeyDown(e: ReactKeyboardEvent<HTMLDivElement>) {
    e.preventDefault();
    e.stopPropagation();
    if (held.current.track("keydown", e) || error) return;
    const combination = recordCombination(e, held.current, mac);
    if (!combination) return;
    const problem = validateShortcut(combination, otherShortcuts(useSettingsStore.getState(), row.field));
    if (!problem) {
      void change(combination);
      trackEvent("settings.shortcut_changed", { shortcutName: label });
      close();
      return;
    }
    setError(problem);
    timer.current = setTimeout(() => {
      void change(fallback);
      setError(null);
      close();
    }, INVALID_SHOWN_MS);
  }

  const isDefault = value !== "" && boundCombination(value) === boundCombination(fallback);
  return (
    <li className="shortcut-row" data-testid={`shortcut-${row.field}`}>
      <span className="shortcut-label">{label}</span>
      <div className="shortcut-value">
        {recording ? (
          <div className="shortcut-capture-wrap">
            <div
              ref={field}
              tabIndex={0}
              role="textbox"
              aria-label={label}
              className={error ? "shortcut-capture shake" : "shortcut-capture"}
              data-testid={`capture-${row.field}`}
              onKeyDown={onKeyDown}
              onKeyUp={(e) => {
                e.preventDefault();
                held.current.track("keyup", e);
              }}
              onBlur={() => {
                if (!error) close();
              }}
            >
              {t("shortcuts_tab", "press_combination", "Press a combination...")}
            </div>
            <button type="button" className="settings-button" onMouseDown={(e) => e.preventDefault()} onClick={close}>
              {t("settings", "cancel", "Cancel")}
            </button>
          </div>
        ) : (
          <button type="button" className="shortcut-caps-button" data-testid={`record-${row.field}`} onClick={() => setRecording(true)}>
            <KeyCaps accelerator={value} mac={mac} empty={t("shortcuts_tab", "click_to_change", "Click to change")} />
          </button>
        )}
        {!recording && !isDefault && (
          <button type="button" className="settings-link" data-testid={`restore-${row.field}`} onClick={() => void change(fallback)}>
            {t("shortcuts_tab", "restore_default", "Restore default")}
          </button>
        )}
        {!recording && value !== "" && (
          <button type="button" className="settings-link" data-testid={`clear-${row.field}`} onClick={() => void change("")}>
            {t("shortcuts_tab", "clear_shortcut", "Clear shortcut")}
          </button>
        )}
      </div>
      {error && (
        <p className="settings-error" role="alert" data-testid={`error-${row.field}`}>
          {t("shortcuts_tab", errorTexts[error][0], errorTexts[error][1])}
        </p>
      )}
    </li>
  );
}

export function ShortcutsTab({ mac, pause }: { mac: boolean; pause?: ShortcutPause }) {
  const { t } = useI18n();
  const toast = useToast();
  const [confirm, setConfirm] = useState(false);

  async function reset() {
    try {
      if (await useSettingsStore.getState().resetShortcutSettings()) {
        toast.success(t("shortcuts_tab", "toast_reset_success", "Shortcuts restored."));
        setConfirm(false);
      } else toast.warning(t("shortcuts_tab", "toast_reset_partial", "Some shortcuts could not be registered."));
    } catch {
      toast.error(t("shortcuts_tab", "toast_reset_failed_now", "The shortcuts can't be restored right now."));
    }
  }

  return (
    <div className="settings-tab" data-testid="shortcuts-tab">
      <div className="shortcuts-help">
        <p>{t("shortcuts_tab", "shortcuts_help", "Click a shortcut, then press the new combination.")}</p>
        <p>{t("shortcuts_tab", "mac_pc_tip", "Cmd on a Mac is Ctrl on other computers.")}</p>
        <p>{t("shortcuts_tab", "avoid_system_shortcuts", "Avoid combinations your system already uses.")}</p>
      </div>
      {shortcutGroups.map((group, i) => (
        <section key={group.key} className="settings-card shortcut-group">
          <h4>{t("shortcuts_tab", group.key, group.english)}</h4>
          <ul>
            {group.rows.map((row) => (
              <ShortcutRow key={row.field} row={row} mac={mac} pause={pause} />
            ))}
            {i === shortcutGroups.length - 1 && (
              <li className="shortcut-row fixed" data-testid="shortcut-help-window">
                <span className="shortcut-label">{t("shortcuts_tab", "help_window_shortcut", "Open/Close this help")}</span>
                <div className="shortcut-value">
                  <KeyCaps accelerator={helpWindowCombination(mac)} mac={mac} empty="" />
                </div>
              </li>
            )}
          </ul>
        </section>
      ))}
      <section className="settings-card" data-testid="card-shortcuts-reset">
        <div className="settings-card-text">
          <h4>{t("shortcuts_tab", "reset_shortcuts", "Restore defaults")}</h4>
        </div>
        <div className="settings-card-actions">
          <button type="button" className="settings-button danger" data-testid="reset-shortcuts" onClick={() => setConfirm(true)}>
            {t("shortcuts_tab", "reset_shortcuts", "Restore defaults")}
          </button>
        </div>
      </section>
      <ConfirmResetModal
        open={confirm}
        testId="confirm-shortcuts-reset"
        title={t("shortcuts_tab", "confirm_reset_title", "Restore the default shortcuts?")}
        message={t("shortcuts_tab", "confirm_reset_message", "Every shortcut goes back to its default combination.")}
        onConfirm={() => void reset()}
        onCancel={() => setConfirm(false)}
      />
    </div>
  );
}
