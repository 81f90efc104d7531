// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Editor } from "@tiptap/core";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../../../bridge/mockBridge";
import { loadLanguage } from "../../../i18n/translate";
import { useSettingsStore } from "../../../stores/settingsStore";
import { cleanForEditor, noteExtensions } from "./editorContent";
import { RichTextEditor } from "./RichTextEditor";
import { RichTextViewer } from "./RichTextViewer";
import { sanitizeNoteHtml } from "../sanitizeNoteHtml";

// Stored HTML that would run code if it reached the DOM as it is.
const hostile =
  '<p>Hi <a href="javascript:alert(1)">bad</a> <a href="https://example.com/x">good</a></p>' +
  '<img src="x" onerror="alert(2)"><script>alert(3)</script><p onclick="alert(4)">tail</p>';

let backend: MockBackend;
beforeAll(async () => {
  await loadLanguage("en");
  useSettingsStore.setState({ appLanguage: "en" });
});
beforeEach(() => {
  backend = new MockBackend();
  backend.reply("open_external", null);
  backend.install("notes");
});
afterEach(() => cleanup());

function expectInert(root: HTMLElement) {
  expect(root.querySelector("script")).toBeNull();
  for (const el of root.querySelectorAll("*")) for (const a of el.attributes) expect(a.name.startsWith("on"), `${el.tagName} ${a.name}`).toBe(false);
  expect(root.innerHTML).not.toMatch(/javascript:/i);
}

describe("stored HTML in the viewer and the editor", () => {
  it.each([
    ["viewer", () => <RichTextViewer html={hostile} />, "note-viewer"],
    ["editor", () => <RichTextEditor value={hostile} onChange={() => {}} />, "note-editor"],
  ])("the %s keeps the text and none of the code", async (_, view, id) => {
    render(view());
    const root = screen.getByTestId(id);
    await waitFor(() => expect(root.textContent).toContain("tail"));
    expectInert(root);
  });

  it("opens web links through the system browser only", async () => {
    render(<RichTextViewer html={hostile} />);
    await waitFor(() => expect(screen.getByText("good")).toBeTruthy());
    fireEvent.click(screen.getByText("good"));
    // The javascript: link is left as plain text.
    expect(screen.getByTestId("note-viewer").querySelectorAll("a")).toHaveLength(1);
    expect(backend.callsOf("open_external")).toEqual([{ url: "https://example.com/x" }]);
  });

  it("follows a new input", async () => {
    const { rerender } = render(<RichTextViewer html="<p>one</p>" />);
    await waitFor(() => expect(screen.getByTestId("note-viewer").textContent).toBe("one"));
    rerender(<RichTextViewer html="<h2>two</h2>" />);
    await waitFor(() => expect(screen.getByTestId("note-viewer").querySelector("h2")?.textContent).toBe("two"));
  });
});

describe("RichTextEditor", () => {
  function Harness({ changes }: { changes: string[] }) {
    const [value, setValue] = useState("<p>start</p>");
    return (
      <>
        <button type="button" onClick={() => setValue("<p>from outside</p>")}>
          outside
        </button>
        <RichTextEditor
          value={value}
          onChange={(html) => {
            changes.push(html);
            setValue(html);
          }}
        />
      </>
    );
  }

  it("reports edits as the whole document, takes a value from outside silently, and formats from its toolbar", async () => {
    const changes: string[] = [];
    render(<Harness changes={changes} />);
    const body = await waitFor(() => screen.getByTestId("note-editor").querySelector(".ProseMirror") as HTMLElement);
    fireEvent.click(screen.getByText("outside"));
    await waitFor(() => expect(body.textContent).toBe("from outside"));
    expect(changes).toEqual([]);
    // Select all, then bold from the toolbar.
    act(() => void (body as HTMLElement & { editor: Editor }).editor.commands.selectAll());
    fireEvent.click(screen.getByRole("button", { name: "Bold" }));
    expect(changes.at(-1)).toBe("<p><strong>from outside</strong></p>");
    expect(screen.getByRole("button", { name: "Bold" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    expect(changes.at(-1)).toBe("<p>from outside</p>");
  });

  it.each([
    ["Lists", "Bullet List", "<ul><li><p>x</p></li></ul>"],
    ["Lists", "Task List", '<ul data-type="taskList"><li data-checked="false" data-type="taskItem"><label><input type="checkbox"><span></span></label><div><p>x</p></div></li></ul>'],
    ["Text style", "Heading 2", "<h2>x</h2>"],
  ])("%s → %s", async (menu, choice, html) => {
    const changes: string[] = [];
    render(<RichTextEditor value="<p>x</p>" onChange={(h) => changes.push(h)} />);
    await waitFor(() => screen.getByRole("button", { name: menu }));
    fireEvent.click(screen.getByRole("button", { name: menu }));
    fireEvent.click(within(screen.getByRole("menu")).getByLabelText(choice));
    // The editor keeps an empty paragraph after a last block that is not one.
    expect(changes.at(-1)).toBe(`${html}<p></p>`);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("shows its tools as icons named by their tooltips, in the order of the toolbar, and highlights the formats at the caret", async () => {
    render(<RichTextEditor value='<h2>x</h2>' onChange={() => {}} />);
    const bar = await screen.findByRole("toolbar");
    const tools = within(bar).getAllByRole("button");
    expect(tools.map((b) => b.getAttribute("aria-label"))).toEqual([
      "Undo", "Redo", "Text style", "Lists", "Blockquote", "Text color", "Highlight", "Inline code", "Bold", "Italic", "Strikethrough", "Underline",
      "Insert image from device", "Align left", "Align center", "Align right", "Justify",
    ]);
    for (const b of tools) {
      expect(b.getAttribute("title")).toBe(b.getAttribute("aria-label"));
      expect(b.querySelector("svg"), b.title).not.toBeNull();
      expect(b.textContent?.trim().length ?? 0, b.title).toBeLessThanOrEqual(1);
    }
    const body = screen.getByTestId("note-editor").querySelector(".ProseMirror") as HTMLElement & { editor: Editor };
    act(() => void body.editor.chain().setTextSelection({ from: 1, to: 2 }).toggleItalic().setTextAlign("center").run());
    const on = () => tools.filter((b) => b.classList.contains("is-active")).map((b) => b.title);
    expect(on()).toEqual(["Text style", "Italic", "Align center"]);
    expect(within(bar).getByLabelText("Italic").getAttribute("aria-pressed")).toBe("true");
  });
});

describe("stored formats", () => {
  // What the editor writes for each format it has, as it writes it.
  const formats: Array<[string, string]> = [
    ["text colour", '<p><span style="color: #ef4444">red</span> and <span style="color: rgb(59, 130, 246)">blue</span></p>'],
    ["highlight", '<p><mark data-color="#fde047" style="background-color: #fde047; color: inherit">marked</mark></p>'],
    ["alignment", '<h2 style="text-align: center">title</h2><p style="text-align: justify">body</p>'],
    [
      "column widths",
      '<table style="width: 270px"><colgroup><col style="width: 150px"><col style="width: 120px"></colgroup><tbody><tr><th colspan="1" rowspan="1" colwidth="150"><p>a</p></th><th colspan="1" rowspan="1" colwidth="120"><p>b</p></th></tr><tr><td colspan="1" rowspan="1" colwidth="150"><p>c</p></td><td colspan="1" rowspan="1" colwidth="120"><p>d</p></td></tr></tbody></table>',
    ],
    ["image size", '<img src="data:image/png;base64,iVBORw0KGgo=" width="120" height="80">'],
  ];

  it.each(formats)("%s comes back as it was saved, through the sanitiser and the editor", async (_, html) => {
    const first = new Editor({ extensions: noteExtensions(true), content: cleanForEditor(html) });
    const saved = first.getHTML();
    first.destroy();
    const again = new Editor({ extensions: noteExtensions(true), content: cleanForEditor(saved) });
    expect(again.getHTML()).toBe(saved);
    expect(sanitizeNoteHtml(saved)).toBe(saved);
    again.destroy();
  });

  it.each([
    ["another property", '<p style="position: fixed; color: #fff">x</p>', '<p style="color: #fff">x</p>'],
    ["a url", '<p style="background-color: url(https://e.example/t.png)">x</p>', "<p>x</p>"],
    ["an expression", '<p style="color: expression(alert(1))">x</p>', "<p>x</p>"],
    ["an escape", '<p style="color: \\75 rl(x)">x</p>', "<p>x</p>"],
    ["a width that is not pixels", '<col style="width: calc(100vw)">', ""],
    ["an alignment it never writes", '<p style="text-align: -webkit-center">x</p>', "<p>x</p>"],
  ])("a style with %s is dropped", (_, html, clean) => {
    expect(sanitizeNoteHtml(html)).toBe(clean);
  });
});
