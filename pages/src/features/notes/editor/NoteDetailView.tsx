import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import type { Note } from "../../../api/notes";
import { windowApi } from "../../../api/windows";
import { DorvLogo } from "../../../components/DorvLogo";
import { useI18n } from "../../../i18n/useI18n";
import { logger } from "../../../lib/logger";
import { useToast } from "../../../lib/toast";
import { shortDate, timeSpan } from "../list/dates";
import { changedFields, commitTypeLabel, dayInput, fieldsOf, minutesToSeconds, timeInput, withDate, withStartTime, type EditFields } from "./detailRules";
import { NoteColorPicker } from "./NoteColorPicker";
import { displayTitle, splitTags } from "../noteRules";
import { RichTextEditor } from "./RichTextEditor";
import { useEscapeLayer } from "../escapeLayers";
import { CheckIcon, SparkleIcon, SpinnerIcon } from "../icons";
import { StatusBadge } from "../list/StatusBadge";
import { tagStore } from "../tagStore";
import { useAutosave, type AutosaveStatus } from "./useAutosave";
import { loadMarkdown, useNoteExport } from "../transfer/useNoteExport";

// The chat and its answer view load when the chat first opens.
const NoteChatPanel = lazy(() => import("./NoteChatPanel").then((m) => ({ default: m.NoteChatPanel })));
import type { NotesData } from "../useNotesData";

type Pop = null | "type" | "date" | "time" | "color" | "export";

const errorText = (e: unknown, fallback: string) => (e instanceof Error ? e.message : typeof e === "string" && e ? e : fallback);

export function NoteDetailView({ note, data, onBack, onDelete }: { note: Note; data: NotesData; onBack: () => void; onDelete: (ids: string[]) => void }) {
  const { t } = useI18n();
  const toast = useToast();
  const [edit, setEdit] = useState<EditFields>(() => fieldsOf(note, splitTags));
  const [duration, setDuration] = useState(note.duration ?? 0);
  const [showTranscript, setShowTranscript] = useState(false);
  const [chatOpen, setChatOpen] = useState(false);
  const [pop, setPop] = useState<Pop>(null);
  const [typed, setTyped] = useState(note.typeLabel ?? "");
  // The stored version the edit fields came from; another window's newer save moves it.
  const base = useRef({ fields: fieldsOf(note, splitTags), updatedAt: note.updatedAt, foreign: false });
  const editRef = useRef(edit);
  editRef.current = edit;
  const said = useRef({ t, toast });
  said.current = { t, toast };
  const manual = note.noteType === "manual";
  useEscapeLayer(chatOpen, () => setChatOpen(false));
  useEscapeLayer(pop !== null, () => setPop(null));

  const saveFields = useCallback(async () => {
    const e = editRef.current;
    const diff = changedFields(e, base.current.fields);
    if (Object.keys(diff).length === 0) return;
    try {
      let saved: Note | undefined;
      if (base.current.foreign) {
        // Another window saved since: only what the user changed here goes out.
        saved = await data.updateNote(note.id, diff);
        said.current.toast.info(said.current.t("notes", "changed_elsewhere", "This note was changed in another window: only your changes were saved"));
      } else if (manual) {
        saved = await data.updateManualNote(note.id, e.title.trim() || note.title, e.content, e.tags, e.typeLabel, e.createdAt);
      } else {
        saved = await data.updateNote(note.id, { title: e.title, content: e.content, tags: e.tags.join(","), typeLabel: e.typeLabel, createdAt: e.createdAt });
      }
      const foreign = base.current.foreign;
      const savedFields = saved && foreign ? fieldsOf(saved, splitTags) : { ...e };
      base.current = { fields: savedFields, updatedAt: saved?.updatedAt ?? base.current.updatedAt, foreign: false };
      // The other window's fields show once the user's own are saved over them, unless typing went on.
      if (foreign && editRef.current === e) {
        setEdit(savedFields);
        setTyped(savedFields.typeLabel);
      }
    } catch (err) {
      logger.error("[NoteDetailView] Failed to save the note:", {}, err);
      said.current.toast.error(errorText(err, said.current.t("notes", "note_update_error", "Error updating note")));
      throw err;
    }
  }, [data, manual, note.id, note.title]);

  const statusA = useAutosave(saveFields, [edit.title, edit.content, edit.typeLabel, edit.createdAt, edit.tags.join(","), note.noteType]);
  const statusB = useAutosave(
    async () => {
      try {
        await data.updateNote(note.id, { duration });
      } catch (err) {
        said.current.toast.error(errorText(err, said.current.t("notes", "note_update_error", "Error updating note")));
        throw err;
      }
    },
    [duration],
  );
  // A newer stored version this view did not write: taken as it is when nothing waits to be saved.
  useEffect(() => {
    if (note.updatedAt <= base.current.updatedAt) return;
    const stored = fieldsOf(note, splitTags);
    // A version that changed nothing of the edited fields (this view's own colour or duration, a flag)
    // is nobody's edit to merge with.
    if (Object.keys(changedFields(stored, base.current.fields)).length === 0) {
      base.current = { ...base.current, updatedAt: note.updatedAt };
      return;
    }
    // An edit waits when the fields differ from the version they came from (a save in flight included);
    // the autosave's status alone would also count the second after a stored version was taken.
    if (Object.keys(changedFields(editRef.current, base.current.fields)).length > 0) {
      base.current = { ...base.current, updatedAt: note.updatedAt, foreign: true };
      return;
    }
    base.current = { fields: stored, updatedAt: note.updatedAt, foreign: false };
    setEdit(stored);
    setTyped(stored.typeLabel);
  }, [note]);

  const status: AutosaveStatus = statusA === "saving" || statusB === "saving" ? "saving" : statusA === "error" || statusB === "error" ? "error" : "saved";
  const set = (patch: Partial<EditFields>) => setEdit((e) => ({ ...e, ...patch }));

  const commitLabel = (text: string) => {
    const e = editRef.current;
    const next = commitTypeLabel(e.typeLabel, text, e.tags);
    setTyped(next.label);
    if (!next.changed) return;
    if (next.label) data.createTag(next.label).catch((err) => logger.error("[NoteDetailView] Failed to create tag:", {}, err));
    set({ typeLabel: next.label, tags: next.tags });
  };

  // The applied answer is saved at once; the stored version it makes is this view's own, not another window's.
  const applySuggestion = async (html: string) => {
    set({ content: html });
    const before = base.current.fields;
    // Counted as stored before the answer: the version it makes is this view's own, not another window's.
    base.current = { ...base.current, fields: { ...before, content: html } };
    try {
      const saved = await data.updateNote(note.id, { content: html });
      base.current = { ...base.current, updatedAt: Math.max(base.current.updatedAt, saved?.updatedAt ?? 0) };
      toast.success(t("notes", "note_improved_ai", "Note improved by AI"));
    } catch (err) {
      base.current = { ...base.current, fields: { ...base.current.fields, content: before.content } };
      logger.error("[NoteDetailView] Failed to apply the suggestion:", {}, err);
      toast.error(t("notes", "ai_improve_error", "AI improvement failed"));
    }
  };

  const detach = () =>
    windowApi.openDetachedNoteWindow({ noteId: note.id, title: displayTitle(edit.title || note.title), width: 600, height: 700 }).catch((e) => {
      logger.error("[NoteDetailView] Failed to detach note:", {}, e);
      toast.error(t("notes", "detach_error", "Note could not be detached"));
    });

  const generating = !manual && note.status === "generating";
  const failed = !manual && note.status === "error";
  const suggestions = pop === "type" ? tagStore.searchTags(typed).slice(0, 5) : [];
  const span = timeSpan({ createdAt: edit.createdAt, duration });
  const toggle = (p: Pop) => setPop((cur) => (cur === p ? null : p));
  const exports = useNoteExport();
  const current = { title: edit.title, content: edit.content, transcript: note.transcript, duration: duration || null, createdAt: edit.createdAt };
  const exportChoices: Array<[string, string, () => void]> = [
    ["copy-text", t("notes", "copy_text", "Copy text"), () => void exports.copyContent(edit.content)],
    ["copy-markdown", t("notes", "copy_markdown", "Copy Markdown"), () => void exports.copyAsMarkdown(current)],
    ["export-pdf", t("notes", "export_pdf", "Export PDF"), () => void exports.exportPDF(current)],
    ["send-email", t("notes", "send_email", "Send by email"), () => void exports.sendByEmail(current)],
  ];

  return (
    <section className="notes-detail" data-testid="notes-detail">
      <header className="notes-detail-header">
        <button type="button" className="notes-pill" data-testid="detail-back" onClick={onBack}>
          {t("notes", "back_to_list", "Back to list")}
        </button>
        <span className={`notes-save-status is-${status}`} data-testid="save-status" data-status={status}>
          {status === "saving" ? (
            <>
              <SpinnerIcon /> {t("notes", "saving_note", "Saving...")}
            </>
          ) : status === "error" ? (
            t("notes", "save_error", "Save failed")
          ) : (
            <>
              <CheckIcon /> {t("notes", "note_saved", "Note saved")}
            </>
          )}
        </span>
        {!manual && note.transcript && (
          <button type="button" className="notes-pill" onClick={() => setShowTranscript((s) => !s)}>
            {showTranscript ? t("notes", "hide", "Hide") : t("notes", "show", "Show")}
          </button>
        )}
        <button type="button" className="notes-pill" data-testid="detail-detach" onClick={() => void detach()}>
          {t("notes", "detach", "Detach")}
        </button>
        <span className="notes-chip-group">
          <button
            type="button"
            className="notes-pill"
            onClick={() => {
              void loadMarkdown().catch((e) => logger.warn("[NoteDetailView] The Markdown export did not load", { error: String(e) }));
              toggle("export");
            }}
          >
            {t("notes", "export", "Export")}
          </button>
          {pop === "export" && (
            <div className="notes-popover" role="menu">
              {exportChoices.map(([value, label, run]) => (
                <button
                  key={value}
                  type="button"
                  role="menuitem"
                  data-value={value}
                  onClick={() => {
                    setPop(null);
                    run();
                  }}
                >
                  {label}
                </button>
              ))}
            </div>
          )}
        </span>
      </header>
      <input
        className="notes-detail-title"
        aria-label={t("notes", "title_placeholder", "Note title")}
        placeholder={t("notes", "title_placeholder", "Note title")}
        value={edit.title}
        disabled={generating || failed}
        onInput={(e) => set({ title: (e.target as HTMLInputElement).value })}
      />
      <div className="notes-detail-chips">
        {!manual && <StatusBadge note={note} />}
        <span className="notes-chip-group">
          <button type="button" className="notes-chip" data-testid="type-chip" onClick={() => toggle("type")}>
            {edit.typeLabel || (manual ? t("notes", "tab_manual", "Manual") : t("notes", "meeting_type", "Meeting"))}
          </button>
          {pop === "type" && (
            <div className="notes-popover" role="dialog" aria-label={t("notes", "note_type", "Note type")}>
              <input
                autoFocus
                aria-label={t("notes", "note_type", "Note type")}
                placeholder={t("notes", "type_label_placeholder", "Type label...")}
                value={typed}
                onInput={(e) => setTyped((e.target as HTMLInputElement).value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") commitLabel(typed);
                }}
                onBlur={() => commitLabel(typed)}
              />
              {suggestions.map((tag) => (
                <button key={tag.id} type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => commitLabel(tag.name)}>
                  {tag.name}
                </button>
              ))}
              {edit.typeLabel && (
                <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => commitLabel("")}>
                  {t("notes", "reset_to_default", "Reset to default")}
                </button>
              )}
            </div>
          )}
        </span>
        <span className="notes-chip-group">
          <button type="button" className="notes-chip" data-testid="date-chip" onClick={() => toggle("date")}>
            {shortDate(edit.createdAt)}
          </button>
          {pop === "date" && (
            <div className="notes-popover" role="dialog" aria-label={t("notes", "date", "Date")}>
              <input type="date" aria-label={t("notes", "date", "Date")} value={dayInput(edit.createdAt)} onChange={(e) => set({ createdAt: withDate(editRef.current.createdAt, e.currentTarget.value) })} />
            </div>
          )}
        </span>
        <span className="notes-chip-group">
          <button type="button" className="notes-chip" data-testid="time-chip" onClick={() => toggle("time")}>
            {span ?? t("notes", "add_time", "Add time")}
          </button>
          {pop === "time" && (
            <div className="notes-popover" role="dialog" aria-label={t("notes", "time", "Time")}>
              <label>
                {t("notes", "start_time", "Start time")}
                <input type="time" value={timeInput(edit.createdAt)} onChange={(e) => set({ createdAt: withStartTime(editRef.current.createdAt, e.currentTarget.value) })} />
              </label>
              <label>
                {t("notes", "duration_min", "Duration (min)")}
                <input type="number" min={0} value={Math.round(duration / 60)} onInput={(e) => setDuration(minutesToSeconds((e.target as HTMLInputElement).value))} />
              </label>
            </div>
          )}
        </span>
        <span className="notes-spacer" />
        <span className="notes-chip-group">
          <button type="button" className="notes-chip" aria-label={t("notes", "color_auto", "Automatic")} data-testid="color-chip" onClick={() => toggle("color")}>
            ●
          </button>
          {pop === "color" && (
            <div className="notes-popover">
              <NoteColorPicker
                color={note.color}
                onPick={(color) => void data.updateNote(note.id, { color }).catch((e) => toast.error(errorText(e, t("notes", "note_update_error", "Error updating note"))))}
              />
            </div>
          )}
        </span>
        <button type="button" className="notes-pill" onClick={() => onDelete([note.id])}>
          {t("notes", "delete", "Delete")}
        </button>
      </div>
      <div className="notes-detail-body">
        {showTranscript && !manual && note.transcript ? (
          <>
            <h3>{t("notes", "raw_transcript", "Raw transcript")}</h3>
            <div className="notes-transcript" style={{ whiteSpace: "pre-wrap" }}>
              {note.transcript}
            </div>
          </>
        ) : generating ? (
          <div className="notes-generating" data-testid="note-generating">
            <DorvLogo size={40} />
            <StatusBadge note={note} />
            <p>{t("notes", "generation_progress", "Generation in progress...")}</p>
            <span className="notes-pulse" />
          </div>
        ) : failed ? (
          <div className="notes-generating" data-testid="note-generation-failed">
            <StatusBadge note={note} />
            <p className="notes-muted">{t("notes", "generation_error", "Generation error")}</p>
          </div>
        ) : (
          <RichTextEditor value={edit.content} onChange={(content) => set({ content })} />
        )}
      </div>
      {manual &&
        (chatOpen ? (
          <Suspense fallback={null}>
            <NoteChatPanel noteContent={edit.content} onApply={(html) => void applySuggestion(html)} onClose={() => setChatOpen(false)} />
          </Suspense>
        ) : (
          <button type="button" className="note-improve-button" aria-label={t("notes", "improve_with_ai", "Improve with AI")} title={t("notes", "improve_with_ai", "Improve with AI")} onClick={() => setChatOpen(true)}>
            <SparkleIcon />
          </button>
        ))}
    </section>
  );
}
