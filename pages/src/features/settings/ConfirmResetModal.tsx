import { useEffect, useRef } from "react";
import { useDialogFocus } from "../../components/useDialogFocus";
import { useI18n } from "../../i18n/useI18n";

export interface ConfirmResetModalProps {
  open: boolean;
  title: string;
  message: string;
  confirmLabel?: string;
  // The confirm button's text while the action runs; the dialog then stays open and Escape does nothing.
  busyLabel?: string;
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
  testId?: string;
}

// The one confirmation form of the settings window: title, message, Cancel and a red confirm button.
export function ConfirmResetModal({ open, title, message, confirmLabel, busyLabel, busy = false, onConfirm, onCancel, testId = "confirm-dialog" }: ConfirmResetModalProps) {
  const { t } = useI18n();
  const dialog = useRef<HTMLDivElement>(null);
  useDialogFocus(dialog, open);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !busy) onCancel();
    };
    // The page behind does not scroll while the dialog is up.
    const overflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      document.body.style.overflow = overflow;
    };
  }, [open, busy, onCancel]);
  if (!open) return null;
  return (
    <div className="settings-modal-backdrop" data-testid={testId}>
      <div ref={dialog} className="settings-modal" role="dialog" aria-modal="true" aria-label={title}>
        <h3>{title}</h3>
        <p>{message}</p>
        <div className="settings-modal-actions">
          <button type="button" className="settings-button" onClick={onCancel} disabled={busy}>
            {t("settings", "cancel", "Cancel")}
          </button>
          <button type="button" className="settings-button danger" data-testid={`${testId}-confirm`} onClick={onConfirm} disabled={busy}>
            {busy && busyLabel ? busyLabel : (confirmLabel ?? t("settings", "confirm_reset_button", "Reset"))}
          </button>
        </div>
      </div>
    </div>
  );
}
