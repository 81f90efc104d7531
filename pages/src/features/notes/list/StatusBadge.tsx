import type { Note } from "../../../api/notes";
import { useI18n } from "../../../i18n/useI18n";
import { AlertIcon, CheckIcon, SpinnerIcon } from "../icons";

// The status of an automatic note: green ready, amber generating, red error.
export function StatusBadge({ note }: { note: Note }) {
  const { t } = useI18n();
  if (note.noteType !== "automatic") return null;
  if (note.status === "ready")
    return (
      <span className="notes-badge notes-badge-ready" data-testid="status-badge">
        <CheckIcon /> {t("notes", "status_ready", "Ready")}
      </span>
    );
  if (note.status === "generating")
    return (
      <span className="notes-badge notes-badge-generating" data-testid="status-badge">
        <SpinnerIcon /> {t("notes", "status_generating", "Generating")}
      </span>
    );
  if (note.status === "error")
    return (
      <span className="notes-badge notes-badge-error" data-testid="status-badge">
        <AlertIcon /> {t("notes", "status_error", "Error")}
      </span>
    );
  return (
    <span className="notes-badge" data-testid="status-badge">
      {t("notes", "status_unknown", "Unknown")}
    </span>
  );
}
