import { windowApi } from "../../api/windows";
import { DetachedNoteWindow } from "./editor/DetachedNoteWindow";
import "./notes.css";

export default function DetachedNoteView({ noteId }: { noteId: string | null }) {
  if (!noteId)
    return (
      <div className="error-screen" role="alert" data-testid="view-detached-note-missing">
        <h1>Erreur</h1>
        <p>ID de note manquant</p>
      </div>
    );
  return <DetachedNoteWindow noteId={noteId} onClose={() => windowApi.closeDetachedNoteWindow(noteId)} />;
}
