// The Markdown export, with the converter it needs: loaded when the export menu first opens.
import TurndownService from "turndown";
import { gfm } from "turndown-plugin-gfm";
import { exportDate, type ExportNote } from "./noteExport";
import { sanitizeNoteHtml } from "../sanitizeNoteHtml";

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
