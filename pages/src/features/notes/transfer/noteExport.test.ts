// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { exportDate, mailLink, plainText, printDocument, type ExportNote } from "./noteExport";
import { markdownText } from "./noteMarkdown";

const at = new Date(2026, 0, 5, 10, 0).getTime();
const note = (over: Partial<ExportNote> = {}): ExportNote => ({ title: "Plan <b>", content: "<p>One</p><ul><li><p>a</p></li><li><p>b</p></li></ul>", transcript: "raw", duration: null, createdAt: at, ...over });
const date = exportDate(at);

describe("note exports", () => {
  it.each([
    ["no duration: no Duration line", note(), `# Plan <b>\n\n**Date:** ${date}  \n\n---\n\nOne\n\n-   a\n\n-   b`],
    ["125 s", note({ duration: 125 }), `# Plan <b>\n\n**Date:** ${date}  \n**Duration:** 125s\n\n---\n\nOne\n\n-   a\n\n-   b`],
    ["an empty content gives the transcript", note({ content: "" }), `# Plan <b>\n\n**Date:** ${date}  \n\n---\n\nraw`],
  ])("Markdown with %s", (_, n, text) => expect(markdownText(n)).toBe(text));

  it.each([
    ["a table", "<table><tbody><tr><th><p>Name</p></th><th><p>Role</p></th></tr><tr><td><p>Ada</p></td><td><p>Lead</p></td></tr></tbody></table>", "| Name | Role |\n| --- | --- |\n| Ada | Lead |"],
    ["strike-through", "<p>a <s>gone</s> b</p>", "a ~gone~ b"],
    [
      "a table without a header row, under an empty one",
      "<table><tbody><tr><td><p>Ada</p></td><td><p>Lead</p></td></tr><tr><td><p>Bo</p></td><td><p>Dev</p></td></tr></tbody></table>",
      "|  |  |\n| --- | --- |\n| Ada | Lead |\n| Bo | Dev |",
    ],
    [
      "task lists with their ticks, nested ones too",
      '<ul data-type="taskList"><li data-checked="true" data-type="taskItem"><label><input type="checkbox" checked><span></span></label><div><p>done</p></div></li>' +
        '<li data-checked="false" data-type="taskItem"><label><input type="checkbox"><span></span></label><div><p>open</p>' +
        '<ul data-type="taskList"><li data-checked="true" data-type="taskItem"><label><input type="checkbox" checked><span></span></label><div><p>inner</p></div></li></ul></div></li></ul>',
      "- [x] done\n- [ ] open\n\n  - [x] inner",
    ],
  ])("Markdown keeps %s", (_, content, body) => expect(markdownText(note({ content })).endsWith(`---\n\n${body}`)).toBe(true));

  it("plain text puts paragraphs and list items on their own lines and keeps no markup or code", () => {
    expect(plainText('<h2>Head</h2><p>One <strong>bold</strong></p><ul><li><p>a</p></li><li>b</li></ul><script>x()</script><img src=x onerror="y()">')).toBe("Head\nOne bold\na\nb");
  });

  it("the mail link carries the subject and a plain-text body", () => {
    const link = mailLink(note({ duration: 125 }));
    expect(link.startsWith("mailto:?subject=Note%3A%20Plan%20%3Cb%3E&body=")).toBe(true);
    expect(decodeURIComponent(link.split("&body=")[1])).toBe(`Title: Plan <b>\nDate: ${date}\nDuration: 125s\n\nOne\na\nb`);
  });

  it.each([
    ["125 s ends the meta line with 2 min", note({ duration: 125 }), `${date} · 2 min</div>`],
    ["the transcript is escaped in one paragraph", note({ content: "", transcript: "<i>x</i> & y" }), "<p>&lt;i&gt;x&lt;/i&gt; &amp; y</p>"],
  ])("print document: %s", (_, n, part) => {
    const doc = printDocument(n);
    expect(doc).toContain(part);
    expect(doc).toContain("<title>Plan &lt;b&gt;</title>");
  });

  it("the print document carries no script, event attribute or javascript: link", () => {
    const doc = printDocument(note({ content: '<p onclick="x()">t</p><script>x()</script><a href="javascript:x()">l</a><img src=x onerror=y()>' }));
    expect(doc).not.toMatch(/<script|onclick|onerror|javascript:/i);
  });
});
