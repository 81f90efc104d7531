import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closeNotesWindow;

// The root hands in the bar's close handler; the window also closes without one.
export default function NotesView({ onClose = close }: { onClose?: () => Promise<unknown> | void }) {
  return <Placeholder title="Notes" testId="view-notes" onClose={onClose} />;
}
