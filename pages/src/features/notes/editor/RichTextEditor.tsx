import { Editor } from "@tiptap/core";
import { useEffect, useReducer, useRef, useState } from "react";
import { cleanForEditor, editorHtml, noteExtensions, openLinkOnClick } from "./editorContent";
import { useI18n } from "../../../i18n/useI18n";
import { Menu } from "./Menu";

// The note editor, mounted from a ref through the editor core (its React binding is not made for
// Preact). Every edit reports the whole document; a value from outside that differs is taken silently.
export function RichTextEditor({ value, onChange, autoFocus }: { value: string; onChange: (html: string) => void; autoFocus?: boolean }) {
  const host = useRef<HTMLDivElement>(null);
  const [editor, setEditor] = useState<Editor | null>(null);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const { t } = useI18n();
  // The editing area is a text box: it needs a name that readers announce.
  const label = t("notes", "content_label", "Content");

  useEffect(() => {
    const el = host.current!;
    const ed = new Editor({
      element: el,
      extensions: noteExtensions(true),
      content: cleanForEditor(value),
      editorProps: { attributes: { "aria-label": label } },
      onUpdate: ({ editor: e }) => onChangeRef.current(editorHtml(e)),
      // The toolbar shows the formats at the caret.
      onTransaction: () => redraw(),
    });
    el.addEventListener("click", openLinkOnClick);
    if (autoFocus) {
      // Not the focus command with a position: in WebKitGTK it throws at mount. Select, then focus the view.
      ed.commands.setTextSelection(ed.state.doc.content.size);
      ed.view.focus();
    }
    setEditor(ed);
    return () => {
      el.removeEventListener("click", openLinkOnClick);
      ed.destroy();
    };
    // Mounted once; later values go through the effect below.
  }, []);

  useEffect(() => {
    if (editor && !editor.isDestroyed) editor.setOptions({ editorProps: { attributes: { "aria-label": label } } });
  }, [editor, label]);

  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    if (value !== editorHtml(editor)) editor.commands.setContent(cleanForEditor(value), { emitUpdate: false });
  }, [editor, value]);

  return (
    <div className="note-editor" data-testid="note-editor">
      {editor && <Menu editor={editor} />}
      <div ref={host} className="note-editor-body" />
    </div>
  );
}
