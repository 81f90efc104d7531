import { useRef } from "react";
import { useDialogFocus } from "../../../components/useDialogFocus";
import { useI18n } from "../../../i18n/useI18n";

export function DeleteDialog({ count, busy, onCancel, onConfirm }: { count: number; busy: boolean; onCancel: () => void; onConfirm: () => void }) {
  const { t } = useI18n();
  const dialog = useRef<HTMLDivElement>(null);
  useDialogFocus(dialog, true, busy ? undefined : onCancel);
  const title = count === 1 ? t("notes", "delete_confirm_title", "Delete Note?") : t("notes", "delete_confirm_title_bulk", "Delete {count} notes?").replace("{count}", String(count));
  const message =
    count === 1
      ? t("notes", "delete_confirm_message", "This note will be deleted for good.")
      : t("notes", "delete_confirm_message_bulk", "{count} notes will be deleted for good.").replace("{count}", String(count));
  return (
    <div className="notes-dialog-backdrop">
      <div ref={dialog} className="notes-dialog" role="alertdialog" aria-modal="true" aria-label={title} data-testid="delete-dialog">
        <h3>{title}</h3>
        <p>{message}</p>
        <div className="notes-dialog-buttons">
          <button type="button" disabled={busy} onClick={onCancel}>
            {t("notes", "cancel", "Cancel")}
          </button>
          <button type="button" className="is-danger" disabled={busy} data-testid="confirm-delete" onClick={onConfirm}>
            {t("notes", "delete_confirm", "Delete")}
          </button>
        </div>
      </div>
    </div>
  );
}
