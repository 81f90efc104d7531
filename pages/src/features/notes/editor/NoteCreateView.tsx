import { useState } from "react";
import { useI18n } from "../../../i18n/useI18n";
import { logger } from "../../../lib/logger";
import { useToast } from "../../../lib/toast";
import { useEscapeLayer } from "../escapeLayers";
import { RichTextEditor } from "./RichTextEditor";
import type { NoteTag } from "../tagStore";
import type { NotesData } from "../useNotesData";

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

// A typed tag takes the stored spelling of a known tag and joins the list once.
export function addTag(chosen: string[], typed: string, known: Pick<NoteTag, "name">[]): { chosen: string[]; create: string | null } {
  const name = typed.trim();
  if (!name) return { chosen, create: null };
  const match = known.find((k) => same(k.name, name));
  const spelled = match ? match.name : name;
  return { chosen: chosen.some((c) => same(c, spelled)) ? chosen : [...chosen, spelled], create: match ? null : spelled };
}

export function NoteCreateView({ data, onDone }: { data: NotesData; onDone: () => void }) {
  const { t } = useI18n();
  const toast = useToast();
  const [title, setTitle] = useState("");
  const [content, setContent] = useState("");
  const [chosen, setChosen] = useState<string[]>([]);
  const [typed, setTyped] = useState("");
  const [saving, setSaving] = useState(false);

  const add = (name: string) => {
    const next = addTag(chosen, name, data.tags);
    setChosen(next.chosen);
    if (next.create) data.createTag(next.create).catch((e) => logger.error("[NoteCreateView] Failed to create tag:", {}, e));
    setTyped("");
  };
  const toggleKnown = (name: string) => (chosen.some((c) => same(c, name)) ? setChosen(chosen.filter((c) => !same(c, name))) : add(name));

  const create = async (failure: string) => {
    setSaving(true);
    try {
      await data.createManualNote(title.trim(), content.trim(), chosen);
      toast.success(t("notes", "note_created_success", "Note created successfully"));
      onDone();
    } catch (e) {
      logger.error(failure, {}, e);
      toast.error(e instanceof Error ? e.message : typeof e === "string" && e ? e : t("notes", "note_create_error", "Error creating the note"));
      setSaving(false);
    }
  };

  // Escape leaves the view; a draft with something in it is kept as a note first, as an autosave would.
  const leave = async () => {
    if (saving) return;
    if (!title.trim() && !content.trim() && chosen.length === 0) return onDone();
    await create("[NoteCreateView] Failed to keep the draft:");
  };
  useEscapeLayer(true, () => void leave());

  const save = async () => {
    if (!title.trim()) {
      toast.error(t("notes", "title_required_error", "Title is required"));
      return;
    }
    await create("[NoteCreateView] Failed to create the note:");
  };

  return (
    <section className="notes-detail" data-testid="notes-create">
      <h2>{t("notes", "new_manual_note", "New note")}</h2>
      <label className="notes-field">
        {t("notes", "title_required", "Title *")}
        <input autoFocus data-testid="create-title" placeholder={t("notes", "title_placeholder", "Note title")} value={title} onInput={(e) => setTitle((e.target as HTMLInputElement).value)} />
      </label>
      <div className="notes-create-tags">
        {chosen.map((name) => (
          <button key={name} type="button" className="notes-chip is-chosen" data-testid="chosen-tag" onClick={() => setChosen(chosen.filter((c) => c !== name))}>
            {name}
          </button>
        ))}
      </div>
      <div className="notes-create-known" role="group" aria-label={t("notes", "tags_label", "Tags")}>
        {data.tags.map((tag) => (
          <button key={tag.id} type="button" className="notes-chip" aria-pressed={chosen.some((c) => same(c, tag.name))} onClick={() => toggleKnown(tag.name)}>
            {tag.name}
          </button>
        ))}
      </div>
      <div className="notes-create-add">
        <input
          placeholder={t("notes", "tags_placeholder", "Add tags...")}
          value={typed}
          onInput={(e) => setTyped((e.target as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              add(typed);
            }
          }}
        />
        <button type="button" className="notes-pill" onClick={() => add(typed)}>
          {t("notes", "add_tag", "Add tag")}
        </button>
      </div>
      <RichTextEditor value={content} onChange={setContent} />
      <footer className="notes-create-actions">
        <button type="button" className="notes-pill" onClick={onDone}>
          {t("notes", "cancel", "Cancel")}
        </button>
        <button type="button" className="notes-primary" data-testid="create-save" disabled={!title.trim() || saving} onClick={() => void save()}>
          {saving ? t("notes", "creating", "Creating...") : t("notes", "create_note", "Create note")}
        </button>
      </footer>
    </section>
  );
}
