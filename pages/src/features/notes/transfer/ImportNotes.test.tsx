// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Note } from "../../../api/notes";
import { MockBackend } from "../../../bridge/mockBridge";
import { loadLanguage } from "../../../i18n/translate";
import { ToastProvider } from "../../../lib/toast";
import { useSettingsStore } from "../../../stores/settingsStore";
import { ImportNotesModal } from "./ImportNotesModal";
import { getSupportedExtensions, importMarkdownContent, importMultipleMarkdownFiles, isValidMarkdownFile, markdownToHtml, titleFromFileName } from "./markdownImporter";
import { makeNote } from "../testNotes";
import { toasts } from "../notes.testkit";

let backend: MockBackend;
let created: Array<Partial<Note>>;

beforeAll(async () => {
  await loadLanguage("en");
  useSettingsStore.setState({ appLanguage: "en", enableNotifications: true });
});
beforeEach(() => {
  created = [];
  backend = new MockBackend();
  backend.reply("has_notch", false).reply("create_note", (a: Partial<Note>) => {
    if (a.title === "broken") return Promise.reject("disk full");
    created.push(a);
    return makeNote(a);
  });
  backend.install("notes");
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const md = (name: string, text = "# Hi", type = "") => new File([text], name, { type });

describe("markdown importer rules", () => {
  it.each([
    ["notes.MD", "", true],
    ["a.md", "", true],
    ["readme.txt", "", false],
    ["notes", "text/markdown", true],
    ["a.md.txt", "text/plain", false],
  ])("%s (%s) is valid: %s", (name, type, valid) => expect(isValidMarkdownFile({ name, type })).toBe(valid));

  it.each([
    ["notes.MD", "notes"],
    [".md", "Untitled Note"],
    ["a.md.md", "a.md"],
    ["plan", "plan"],
  ])("%s is titled %s", (name, title) => expect(titleFromFileName(name)).toBe(title));

  it.each([
    ["a single line break stays in its paragraph", "one\ntwo", "<p>one\ntwo</p>\n"],
    ["tables are GitHub-flavoured", "| a |\n| - |\n| 1 |", "<table>"],
    ["strike-through is GitHub-flavoured", "~~x~~", "<del>x</del>"],
    ["task lists are GitHub-flavoured", "- [x] done", 'type="checkbox"'],
  ])("%s", (_, text, html) => expect(markdownToHtml(text)).toContain(html));

  it("supports the one extension and names a nameless import", async () => {
    expect(getSupportedExtensions()).toEqual([".md"]);
    await importMarkdownContent("text");
    expect(created).toEqual([{ title: "imported-note", content: "<p>text</p>\n", noteType: "manual", status: "ready" }]);
  });

  it("collects each file's error and still imports the others", async () => {
    const unreadable = md("gone.md");
    const read = FileReader.prototype.readAsText;
    vi.spyOn(FileReader.prototype, "readAsText").mockImplementation(function (this: FileReader, blob: Blob) {
      if (blob === unreadable) queueMicrotask(() => this.onerror?.(new ProgressEvent("error") as ProgressEvent<FileReader>));
      else read.call(this, blob);
    });
    const result = await importMultipleMarkdownFiles([md("broken.md"), unreadable, md("fine.md", "*ok*")]);
    expect(result).toMatchObject({ success: false, imported: 1, errors: ["disk full", "File reading error"] });
    expect(result.notes.map((n) => n.title)).toEqual(["fine"]);
    expect(created.map((c) => c.content)).toEqual(["<p><em>ok</em></p>\n"]);
  });
});

describe("ImportNotesModal", () => {
  function Host({ refetched }: { refetched: () => void }) {
    const [open, setOpen] = useState(true);
    return open ? <ImportNotesModal onClose={() => setOpen(false)} onImported={refetched} /> : <p>closed</p>;
  }
  const pick = (files: File[]) => fireEvent.change(screen.getByTestId("import-picker"), { target: { files } });

  it("keeps the Markdown files of a choice, warns of the others and imports them as manual notes", async () => {
    const refetched = vi.fn();
    render(
      <ToastProvider>
        <Host refetched={refetched} />
      </ToastProvider>,
    );
    expect((screen.getByTestId("import-run") as HTMLButtonElement).disabled).toBe(true);
    pick([md("old.md")]);
    pick([md("notes.MD", "one\ntwo"), md("readme.txt"), md("a.md", "- x")]);
    await waitFor(() => expect(toasts()).toEqual(["1 file(s) ignored - unsupported format"]));
    expect(screen.getByTestId("import-count").textContent).toBe("Selected files: 2");
    fireEvent.click(screen.getByTestId("import-run"));
    await waitFor(() => expect(screen.getByText("closed")).toBeTruthy());
    expect(created).toEqual([
      { title: "notes", content: "<p>one\ntwo</p>\n", noteType: "manual", status: "ready" },
      { title: "a", content: "<ul>\n<li>x</li>\n</ul>\n", noteType: "manual", status: "ready" },
    ]);
    expect(refetched).toHaveBeenCalledTimes(1);
  });

  it("says how many files failed", async () => {
    render(
      <ToastProvider>
        <Host refetched={() => {}} />
      </ToastProvider>,
    );
    const dropped = [md("broken.md"), md("ok.md")];
    fireEvent.drop(screen.getByTestId("import-dropzone"), { dataTransfer: { files: dropped } });
    await act(async () => {});
    fireEvent.click(screen.getByTestId("import-run"));
    await waitFor(() => expect(toasts()).toEqual(["1 file(s) could not be imported"]));
    expect(created.map((c) => c.title)).toEqual(["ok"]);
  });
});
