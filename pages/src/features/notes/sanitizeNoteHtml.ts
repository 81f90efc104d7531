import DOMPurify from "dompurify";

// Stored note HTML is never trusted: it is sanitised, with no scripts, styles, forms or frames.
export function sanitizeNoteHtml(html: string): string {
  return DOMPurify.sanitize(html, { FORBID_TAGS: ["style", "form", "input", "button", "iframe", "object", "embed"], FORBID_ATTR: ["style"] });
}
