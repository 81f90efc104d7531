import { lazy, Suspense, useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { notesService, type Note } from "../../../api/notes";
import { currentWindow } from "../../../api/windows";
import { WindowTitlebar } from "../../../components/WindowTitlebar";
import { useI18n } from "../../../i18n/useI18n";
import { logger } from "../../../lib/logger";
import { useToast } from "../../../lib/toast";
import { SparkleIcon } from "../icons";
import { splitTags } from "../noteRules";
import { RichTextEditor } from "./RichTextEditor";
import { useAutosave } from "./useAutosave";
import { useLoadNote } from "./useLoadNote";

// The chat and its answer view load when the chat first opens.
const NoteChatPanel = lazy(() => import("./NoteChatPanel").then((m) => ({ default: m.NoteChatPanel })));

interface Base {
  title: string;
  content: string;
  updatedAt: number;
  // Another window saved since these fields were read.
  foreign: boolean;
}

// A press on the title bar moves the window, unless it lands on a control of the bar.
export function startsWindowDrag(e: Pick<MouseEvent, "button" | "target">): boolean {
  return e.button === 0 && !(e.target instanceof Element && e.target.closest(".no-drag"));
}

// One note edited in a window of its own, beside the notes window: both save the same note, so each
// keeps the stored version its fields came from and never writes over what the other saved.
export function DetachedNoteWindow({ noteId, onClose }: { noteId: string; onClose: () => Promise<unknown> }) {
  const { t } = useI18n();
  const toast = useToast();
  const { note, setNote, editTitle, setEditTitle, editContent, setEditContent, gone, setGone } = useLoadNote(noteId);
  const goneRef = useRef(gone);
  goneRef.current = gone;
  const goneSaid = useRef(false);
  const [chatOpen, setChatOpen] = useState(false);
  const base = useRef<Base | null>(null);
  const edit = useRef({ title: editTitle, content: editContent });
  edit.current = { title: editTitle, content: editContent };
  const noteRef = useRef(note);
  noteRef.current = note;
  const said = useRef({ t, toast });
  said.current = { t, toast };

  // An edit whose note is gone cannot be saved: said once, and no save is tried again.
  const sayGone = useCallback(() => {
    if (goneSaid.current) return;
    goneSaid.current = true;
    said.current.toast.error(said.current.t("notes", "deleted_elsewhere", "This note was deleted elsewhere: your last edit could not be saved"));
  }, []);

  const save = useCallback(async () => {
    const stored = noteRef.current;
    const from = base.current;
    if (!stored || !from) return;
    const e = edit.current;
    const fields: Partial<Note> = {};
    if (e.title !== from.title) fields.title = e.title.trim() || stored.title;
    if (e.content !== from.content) fields.content = e.content;
    if (goneRef.current) {
      if (Object.keys(fields).length > 0) sayGone();
      return;
    }
    if (Object.keys(fields).length === 0) {
      // Nothing of ours waits: the other window's version is taken as it is.
      if (from.foreign) {
        base.current = { title: stored.title, content: stored.content, updatedAt: stored.updatedAt, foreign: false };
        setEditTitle(stored.title);
        setEditContent(stored.content);
      }
      return;
    }
    try {
      // After another window's save only what changed here goes out; else the whole note as the editor holds it.
      const sent = from.foreign ? fields : { title: e.title.trim() || stored.title, content: e.content, tags: splitTags(stored.tags).join(",") };
      const saved = await notesService.updateNote(stored.id, sent);
      if (from.foreign) said.current.toast.info(said.current.t("notes", "changed_elsewhere", "This note was changed in another window: only your changes were saved"));
      base.current = { title: e.title, content: e.content, updatedAt: saved?.updatedAt ?? from.updatedAt, foreign: false };
      if (!saved) return;
      setNote(saved);
      // The other window's fields show once ours are saved over them, unless typing went on meanwhile.
      const now = edit.current;
      if (from.foreign && now.title === e.title && now.content === e.content) {
        base.current = { title: saved.title, content: saved.content, updatedAt: saved.updatedAt, foreign: false };
        setEditTitle(saved.title);
        setEditContent(saved.content);
      }
    } catch (err) {
      logger.error("[DetachedNoteWindow] Failed to save the note:", {}, err);
      // The store answers an update of a note it does not have with this text.
      if (String(err).includes("Query returned no rows")) {
        goneRef.current = true;
        setGone(true);
        sayGone();
      } else {
        said.current.toast.error(said.current.t("notes", "save_error", "Save failed"));
      }
      throw err;
    }
  }, [setNote, setEditTitle, setEditContent, setGone, sayGone]);

  const status = useAutosave(save, [editTitle, editContent]);

  // Learnt from an event while an edit waits: said at once, not at the next save.
  useEffect(() => {
    const from = base.current;
    if (gone && from && (edit.current.title !== from.title || edit.current.content !== from.content)) sayGone();
  }, [gone, sayGone]);

  useEffect(() => {
    if (!note) return;
    if (!base.current) {
      base.current = { title: note.title, content: note.content, updatedAt: note.updatedAt, foreign: false };
      return;
    }
    if (note.updatedAt <= base.current.updatedAt) return;
    // An edit waits when the fields differ from the version they came from (a save in flight included).
    const e = edit.current;
    if (e.title !== base.current.title || e.content !== base.current.content) {
      base.current = { ...base.current, updatedAt: note.updatedAt, foreign: true };
      return;
    }
    base.current = { title: note.title, content: note.content, updatedAt: note.updatedAt, foreign: false };
    setEditTitle(note.title);
    setEditContent(note.content);
  }, [note, setEditTitle, setEditContent]);

  // The page goes with its window: a waiting edit is saved first, and the window closes whatever the
  // save gave (it has no frame of its own to close it by; a failed save has said so already).
  const close = async () => {
    try {
      await save();
    } catch {
      // Said by the save.
    }
    await onClose();
  };

  const applySuggestion = async (html: string) => {
    const stored = noteRef.current;
    if (!stored) return;
    setEditContent(html);
    try {
      const saved = await notesService.updateNote(stored.id, { content: html });
      if (base.current) base.current = { ...base.current, content: html, updatedAt: saved?.updatedAt ?? base.current.updatedAt };
      if (saved) setNote(saved);
      toast.success(t("notes", "note_improved_ai", "Note improved by AI"));
    } catch (err) {
      logger.error("[DetachedNoteWindow] Failed to apply the suggestion:", {}, err);
      toast.error(t("notes", "ai_improve_error", "AI improvement failed"));
    }
  };

  const onBarPress = (e: ReactMouseEvent<HTMLDivElement>) => {
    if (!startsWindowDrag(e)) return;
    currentWindow.startDragging().catch((err) => logger.warn("[DetachedNoteWindow] The window drag did not start", { error: String(err) }));
  };

  const bar = (title: string) => <WindowTitlebar title={title} onMouseDown={onBarPress} onClose={() => void close().catch((e) => logger.error("[DetachedNoteWindow] Failed to close:", {}, e))} />;

  if (!note)
    return (
      <div className="tool-window notes-window notes-detached" data-testid="view-detached-note" data-loading="true">
        {bar(t("notes", "loading", "Loading notes..."))}
        <p className="notes-muted">{t("notes", "loading_note", "Loading note...")}</p>
      </div>
    );

  const manual = note.noteType === "manual";
  return (
    <div className="tool-window notes-window notes-detached" data-testid="view-detached-note" data-status={status}>
      {bar(editTitle || note.title)}
      <div className="notes-detached-body">
        <div className="notes-detail-chips">
          {manual && <span className="notes-badge">{t("notes", "tab_manual", "Manual")}</span>}
          {status === "error" && <span className="notes-save-status is-error">{t("notes", "save_error", "Save failed")}</span>}
        </div>
        <input
          className="notes-detail-title"
          aria-label={t("notes", "title_placeholder", "Note title")}
          placeholder={t("notes", "title_placeholder", "Note title")}
          value={editTitle}
          onInput={(e) => setEditTitle((e.target as HTMLInputElement).value)}
        />
        <RichTextEditor value={editContent} onChange={setEditContent} />
      </div>
      {manual &&
        (chatOpen ? (
          <Suspense fallback={null}>
            <NoteChatPanel noteContent={editContent} onApply={(html) => void applySuggestion(html)} onClose={() => setChatOpen(false)} />
          </Suspense>
        ) : (
          <button type="button" className="note-improve-button" aria-label={t("notes", "improve_with_ai", "Improve with AI")} title={t("notes", "improve_with_ai", "Improve with AI")} onClick={() => setChatOpen(true)}>
            <SparkleIcon />
          </button>
        ))}
    </div>
  );
}
