import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closeNotesWindow;

export default function NotesView() {
  return <Placeholder title="Notes" testId="view-notes" onClose={close} />;
}
