import { windowApi } from "../services/api";
import { Placeholder } from "../views/Placeholder";

const close = windowApi.closeNotesWindow;

export default function NotesView() {
  return <Placeholder title="Notes" testId="view-notes" onClose={close} />;
}
