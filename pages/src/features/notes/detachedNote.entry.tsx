import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

export default function DetachedNoteView({ noteId }: { noteId: string | null }) {
  if (!noteId)
    return (
      <div className="error-screen" role="alert" data-testid="view-detached-note-missing">
        <h1>Erreur</h1>
        <p>ID de note manquant</p>
      </div>
    );
  return <Placeholder title="Note" testId="view-detached-note" onClose={() => windowApi.closeDetachedNoteWindow(noteId).catch(() => {})} />;
}
