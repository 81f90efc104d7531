import { sanitizeNoteHtml } from "../sanitizeNoteHtml";
import { formatDate } from "../../../i18n/formats";

export interface ExportNote {
  title: string;
  content: string;
  transcript: string | null;
  duration: number | null;
  createdAt: number;
}

export const exportDate = (at: number) => formatDate(at, undefined, { year: "numeric", month: "2-digit", day: "2-digit" });

export const escapeHtml = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

const blocks = "p,h1,h2,h3,h4,h5,h6,li,pre,blockquote,tr,div,br";

// Note HTML as plain text: each paragraph, heading and list item on a line of its own.
export function plainText(html: string): string {
  const doc = new DOMParser().parseFromString(sanitizeNoteHtml(html), "text/html");
  for (const el of doc.body.querySelectorAll(blocks)) el.after(doc.createTextNode("\n"));
  return (doc.body.textContent ?? "")
    .split("\n")
    .map((l) => l.trim())
    .filter(Boolean)
    .join("\n");
}

export function mailLink(note: ExportNote): string {
  const lines = [`Title: ${note.title}`, `Date: ${exportDate(note.createdAt)}`];
  if (note.duration) lines.push(`Duration: ${note.duration}s`);
  lines.push("", note.content ? plainText(note.content) : (note.transcript ?? ""));
  return `mailto:?subject=${encodeURIComponent(`Note: ${note.title}`)}&body=${encodeURIComponent(lines.join("\n"))}`;
}

// The printed document; the content is cleaned, the title and transcript escaped.
export function printDocument(note: ExportNote): string {
  const title = escapeHtml(note.title);
  const meta = exportDate(note.createdAt) + (note.duration ? ` · ${Math.round(note.duration / 60)} min` : "");
  const body = note.content ? sanitizeNoteHtml(note.content) : note.transcript ? `<p>${escapeHtml(note.transcript)}</p>` : "";
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${title}</title><style>body{font-family:-apple-system,sans-serif;padding:32px;color:#1a1a1a}h1{font-size:20px;margin:0 0 4px}.meta{color:#666;font-size:12px;margin-bottom:20px}</style></head><body><h1>${title}</h1><div class="meta">${escapeHtml(meta)}</div>${body}</body></html>`;
}
