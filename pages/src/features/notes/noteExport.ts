import TurndownService from "turndown";
import { gfm } from "turndown-plugin-gfm";
import { sanitizeNoteHtml } from "./sanitizeNoteHtml";

export interface ExportNote {
  title: string;
  content: string;
  transcript: string | null;
  duration: number | null;
  createdAt: number;
}

export const exportDate = (at: number) => new Date(at).toLocaleDateString(undefined, { year: "numeric", month: "2-digit", day: "2-digit" });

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

// Editor table cells hold paragraphs, which would break a Markdown table row over several lines; and a
// Markdown table needs a header row, which an editor table may lack (it gets an empty one, so that no row
// turns into a heading and the table does not stay raw HTML).
function prepareForMarkdown(html: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const p of doc.body.querySelectorAll("td > p, th > p")) {
    if (p.previousSibling) p.before(doc.createTextNode(" "));
    p.replaceWith(...p.childNodes);
  }
  for (const table of doc.body.querySelectorAll("table")) {
    const first = table.rows[0];
    if (!first || [...first.cells].every((c) => c.tagName === "TH")) continue;
    const columns = [...first.cells].reduce((n, c) => n + Math.max(1, c.colSpan), 0);
    const head = doc.createElement("thead");
    const row = head.insertRow();
    for (let i = 0; i < columns; i++) row.append(doc.createElement("th"));
    table.prepend(head);
  }
  return doc.body.innerHTML;
}

export function toMarkdown(html: string): string {
  const service = new TurndownService({ headingStyle: "atx", codeBlockStyle: "fenced", bulletListMarker: "-" });
  // Tables, strike-through and task lists are Markdown of their own, not lost as plain text.
  service.use(gfm);
  // The editor marks a task's state on its item (its check box is not kept by the sanitiser).
  service.addRule("taskItem", {
    filter: (node) => node.nodeName === "LI" && node.getAttribute("data-type") === "taskItem",
    replacement: (content, node) => {
      const tick = (node as Element).getAttribute("data-checked") === "true" ? "[x]" : "[ ]";
      const body = content.replace(/^\n+/, "").replace(/\n+$/, "").replace(/\n/gm, "\n  ");
      return `- ${tick} ${body}${node.nextSibling ? "\n" : ""}`;
    },
  });
  // Editor list items hold paragraphs, which leaves blank-looking lines of spaces between items.
  return service
    .turndown(prepareForMarkdown(sanitizeNoteHtml(html)))
    .replace(/^[ \t]+$/gm, "")
    .trim();
}

export function markdownText(note: ExportNote): string {
  const lines = [`# ${note.title}`, "", `**Date:** ${exportDate(note.createdAt)}  `];
  if (note.duration) lines.push(`**Duration:** ${note.duration}s`);
  lines.push("", "---", "", note.content ? toMarkdown(note.content) : (note.transcript ?? ""));
  return lines.join("\n");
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
