import DOMPurify from "dompurify";
import { useMemo } from "react";

// A read-only rendering of stored note HTML until the rich-text viewer arrives. Stored HTML is never
// trusted: it is sanitised, with no scripts, styles, forms or frames.
export function sanitizeNoteHtml(html: string): string {
  return DOMPurify.sanitize(html, { FORBID_TAGS: ["style", "form", "input", "button", "iframe", "object", "embed"], FORBID_ATTR: ["style"] });
}

export function ContentPreview({ html, text, className }: { html: string; text?: string | null; className?: string }) {
  const clean = useMemo(() => (html ? sanitizeNoteHtml(html) : ""), [html]);
  if (clean) return <div className={className} data-testid="note-preview" dangerouslySetInnerHTML={{ __html: clean }} />;
  return (
    <div className={className} data-testid="note-preview">
      {text}
    </div>
  );
}
