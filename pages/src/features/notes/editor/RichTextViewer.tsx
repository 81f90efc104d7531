import { Editor } from "@tiptap/core";
import { useEffect, useRef } from "react";
import { cleanForEditor, noteExtensions, openLinkOnClick } from "./editorContent";

// Stored note HTML shown read-only through the editor's schema, never as raw HTML.
export function RichTextViewer({ html, className }: { html: string; className?: string }) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<Editor | null>(null);

  useEffect(() => {
    const el = host.current!;
    const ed = new Editor({ element: el, extensions: noteExtensions(false), content: cleanForEditor(html), editable: false });
    editor.current = ed;
    el.addEventListener("click", openLinkOnClick);
    return () => {
      el.removeEventListener("click", openLinkOnClick);
      ed.destroy();
      editor.current = null;
    };
    // Mounted once; later inputs go through setContent below.
  }, []);

  useEffect(() => {
    const ed = editor.current;
    if (ed && !ed.isDestroyed) ed.commands.setContent(cleanForEditor(html), { emitUpdate: false });
  }, [html]);

  return <div ref={host} className={`note-viewer ${className ?? ""}`} data-testid="note-viewer" />;
}
