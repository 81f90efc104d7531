import { windowApi } from "../../api/windows";
import { WindowTitlebar } from "../../components/WindowTitlebar";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";
import { NotesPanel } from "./NotesPanel";
import "./notes.css";

const close = windowApi.closeNotesWindow;

// The root hands in the bar's close handler; the window also closes without one.
export default function NotesView({ onClose = close }: { onClose?: () => Promise<unknown> | void }) {
  const { t } = useI18n();
  return (
    <div className="tool-window notes-window" data-testid="view-notes">
      <WindowTitlebar
        title={t("windows", "notes_title", "Notes")}
        draggable={false}
        onClose={() => void Promise.resolve(onClose()).catch((e) => logger.error("❌ Failed to close notes window:", {}, e))}
      />
      <NotesPanel />
    </div>
  );
}
