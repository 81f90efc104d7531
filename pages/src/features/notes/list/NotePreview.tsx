import { useMemo, type MouseEvent } from "react";
import { sanitizeNoteHtml } from "../sanitizeNoteHtml";

// A click on a link inside a preview opens the note like any click on its card, never the address.
const keepOnCard = (e: MouseEvent) => {
  if ((e.target as Element | null)?.closest?.("a")) e.preventDefault();
};

// A card's read-only preview: the stored HTML, sanitised, as static markup. The editor's schema is not
// needed to show a few lines, and mounting it ten times held the window's first page back.
export function NotePreview({ html, className }: { html: string; className?: string }) {
  const clean = useMemo(() => sanitizeNoteHtml(html), [html]);
  return <div className={`note-viewer note-preview ${className ?? ""}`} data-testid="note-preview" onClick={keepOnCard} dangerouslySetInnerHTML={{ __html: clean }} />;
}
