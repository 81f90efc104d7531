import type { ChainedCommands, Editor } from "@tiptap/core";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../../i18n/useI18n";
import { logger } from "../../../lib/logger";
import { useEscapeLayer } from "../escapeLayers";
import { editorIcons } from "../icons";

export const textColors = ["#ef4444", "#f97316", "#eab308", "#22c55e", "#3b82f6", "#a855f7", "#ec4899", "#e5e7eb"];
export const highlightColors = ["#fde047", "#86efac", "#7dd3fc", "#f9a8d4", "#c4b5fd", "#fdba74"];

// A list or heading cannot live inside a code block: leave it first.
const outOfCode = (editor: Editor): ChainedCommands => {
  const chain = editor.chain().focus();
  return editor.isActive("codeBlock") ? chain.toggleCodeBlock() : chain;
};

// Lifts the items at the caret out of their lists, one level at a time.
function liftItems(editor: Editor) {
  if (editor.isActive("codeBlock")) editor.chain().focus().toggleCodeBlock().run();
  for (let i = 0; i < 16; i++) {
    const type = editor.isActive("taskItem") ? "taskItem" : editor.isActive("listItem") ? "listItem" : null;
    if (!type || !editor.chain().focus().liftListItem(type).run()) break;
  }
}

export function readAsDataUrl(file: File): Promise<string> {
  return new Promise((ok, fail) => {
    const reader = new FileReader();
    reader.onload = () => ok(String(reader.result ?? ""));
    reader.onerror = () => fail(reader.error);
    reader.readAsDataURL(file);
  });
}

// A toolbar button: its name is its tooltip and its accessible name; a format in effect at the caret
// shows pressed, a button that opens a list says whether it is open.
function Button({
  label,
  active,
  expanded,
  disabled,
  onClick,
  role,
  children,
}: {
  label: string;
  active?: boolean;
  expanded?: boolean;
  disabled?: boolean;
  onClick: () => void;
  role?: string;
  children?: ReactNode;
}) {
  return (
    <button
      type="button"
      role={role}
      className={`note-menu-button${children ? " has-icon" : ""}${active ? " is-active" : ""}`}
      title={label}
      aria-label={label}
      aria-pressed={expanded === undefined && role === undefined ? (active ?? undefined) : undefined}
      aria-expanded={expanded}
      disabled={disabled}
      // Keeps the selection in the editor while the toolbar is clicked.
      onMouseDown={(e) => e.preventDefault()}
      onClick={onClick}
    >
      {children ?? label}
    </button>
  );
}

type Open = null | "block" | "list" | "color" | "highlight";

// The editor's toolbar.
export function Menu({ editor }: { editor: Editor }) {
  const { t } = useI18n();
  const [open, setOpen] = useState<Open>(null);
  const bar = useRef<HTMLDivElement>(null);
  const files = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => {
      if (!bar.current?.querySelector(".note-menu-group.is-open")?.contains(e.target as Node)) setOpen(null);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);

  useEscapeLayer(open !== null, () => setOpen(null));

  const toggle = (which: Open) => setOpen((o) => (o === which ? null : which));
  const choose = (run: () => void) => () => {
    run();
    setOpen(null);
  };

  const insertImages = async (list: FileList | null) => {
    for (const file of Array.from(list ?? [])) {
      try {
        const src = await readAsDataUrl(file);
        outOfCode(editor).setImage({ src, alt: file.name }).run();
      } catch (e) {
        logger.error("[Menu] Failed to read an image", {}, e);
      }
    }
    if (files.current) files.current.value = "";
  };

  const blocks: Array<[string, boolean, () => void]> = [
    [t("editor", "paragraph", "Paragraph"), editor.isActive("paragraph"), () => liftThen(editor, (c) => c.setParagraph())],
    [t("editor", "heading_1", "Heading 1"), editor.isActive("heading", { level: 1 }), () => outOfCode(editor).toggleHeading({ level: 1 }).run()],
    [t("editor", "heading_2", "Heading 2"), editor.isActive("heading", { level: 2 }), () => outOfCode(editor).toggleHeading({ level: 2 }).run()],
    [t("editor", "heading_3", "Heading 3"), editor.isActive("heading", { level: 3 }), () => outOfCode(editor).toggleHeading({ level: 3 }).run()],
  ];
  const lists: Array<[string, boolean, () => void]> = [
    [t("editor", "bullet_list", "Bullet List"), editor.isActive("bulletList"), () => outOfCode(editor).toggleBulletList().run()],
    [t("editor", "ordered_list", "Ordered List"), editor.isActive("orderedList"), () => outOfCode(editor).toggleOrderedList().run()],
    [t("editor", "task_list", "Task List"), editor.isActive("taskList"), () => outOfCode(editor).toggleTaskList().run()],
    [t("editor", "clear_list", "Clear List"), false, () => liftItems(editor)],
  ];
  const marks: Array<[string, "code" | "bold" | "italic" | "strike" | "underline", () => void]> = [
    [t("editor", "inline_code", "Inline code"), "code", () => editor.chain().focus().toggleCode().run()],
    [t("editor", "bold", "Bold"), "bold", () => editor.chain().focus().toggleBold().run()],
    [t("editor", "italic", "Italic"), "italic", () => editor.chain().focus().toggleItalic().run()],
    [t("editor", "strikethrough", "Strikethrough"), "strike", () => editor.chain().focus().toggleStrike().run()],
    [t("editor", "underline", "Underline"), "underline", () => editor.chain().focus().toggleUnderline().run()],
  ];
  const aligns: Array<[string, "left" | "center" | "right" | "justify"]> = [
    [t("editor", "align_left", "Align left"), "left"],
    [t("editor", "align_center", "Align center"), "center"],
    [t("editor", "align_right", "Align right"), "right"],
    [t("editor", "align_justify", "Justify"), "justify"],
  ];
  const colour = editor.getAttributes("textStyle").color as string | undefined;
  const marked = editor.getAttributes("highlight").color as string | undefined;
  // A group's button shows its format in effect: a heading, a list, a colour, a highlight.
  const inEffect: Record<Exclude<Open, null>, boolean> = {
    block: editor.isActive("heading"),
    list: editor.isActive("bulletList") || editor.isActive("orderedList") || editor.isActive("taskList"),
    color: !!colour,
    highlight: editor.isActive("highlight"),
  };

  const pop = (which: Exclude<Open, null>, label: string, icon: ReactNode, body: ReactNode) => (
    <span className={`note-menu-group${open === which ? " is-open" : ""}`}>
      <Button label={label} active={inEffect[which] || open === which} expanded={open === which} onClick={() => toggle(which)}>
        {icon}
      </Button>
      {open === which && (
        <div className="note-menu-pop" role="menu" style={{ top: "calc(100% + 8px)" }}>
          {body}
        </div>
      )}
    </span>
  );

  return (
    <div className="note-menu" role="toolbar" aria-label={t("editor", "toolbar", "Formatting")} ref={bar}>
      <Button label={t("editor", "undo", "Undo")} disabled={!editor.can().undo()} onClick={() => editor.chain().focus().undo().run()}>
        <editorIcons.undo />
      </Button>
      <Button label={t("editor", "redo", "Redo")} disabled={!editor.can().redo()} onClick={() => editor.chain().focus().redo().run()}>
        <editorIcons.redo />
      </Button>
      <span className="note-menu-rule" />
      {pop(
        "block",
        t("editor", "block", "Text style"),
        <editorIcons.block />,
        blocks.map(([label, active, run]) => <Button key={label} role="menuitemradio" label={label} active={active} onClick={choose(run)} />),
      )}
      {pop(
        "list",
        t("editor", "lists", "Lists"),
        <editorIcons.lists />,
        lists.map(([label, active, run]) => <Button key={label} role="menuitem" label={label} active={active} onClick={choose(run)} />),
      )}
      <Button label={t("editor", "blockquote", "Blockquote")} active={editor.isActive("blockquote")} onClick={() => editor.chain().focus().toggleBlockquote().run()}>
        <editorIcons.blockquote />
      </Button>
      <span className="note-menu-rule" />
      {pop(
        "color",
        t("editor", "text_color", "Text color"),
        <editorIcons.color swatch={colour} />,
        <>
          {textColors.map((c) => (
            <Button key={c} role="menuitemradio" label={c} active={editor.isActive("textStyle", { color: c })} onClick={choose(() => editor.chain().focus().setColor(c).run())}>
              <span className="note-menu-swatch" style={{ background: c }} />
            </Button>
          ))}
          <Button role="menuitem" label={t("editor", "reset", "Reset")} onClick={choose(() => editor.chain().focus().unsetColor().run())} />
        </>,
      )}
      {pop(
        "highlight",
        t("editor", "highlight", "Highlight"),
        <editorIcons.highlight swatch={marked} />,
        <>
          {highlightColors.map((c) => (
            <Button key={c} role="menuitemradio" label={c} active={editor.isActive("highlight", { color: c })} onClick={choose(() => editor.chain().focus().setHighlight({ color: c }).run())}>
              <span className="note-menu-swatch" style={{ background: c }} />
            </Button>
          ))}
          <Button role="menuitem" label={t("editor", "none", "None")} onClick={choose(() => editor.chain().focus().unsetHighlight().run())} />
        </>,
      )}
      {marks.map(([label, mark, run]) => {
        const Icon = editorIcons[mark];
        return (
          <Button key={mark} label={label} active={editor.isActive(mark)} onClick={run}>
            <Icon />
          </Button>
        );
      })}
      <span className="note-menu-rule" />
      <Button label={t("editor", "insert_image", "Insert image from device")} onClick={() => files.current?.click()}>
        <editorIcons.image />
      </Button>
      <input ref={files} type="file" accept="image/*" multiple hidden data-testid="note-image-input" onChange={(e) => void insertImages(e.currentTarget.files)} />
      {aligns.map(([label, side]) => {
        const Icon = editorIcons[side];
        return (
          <Button key={side} label={label} active={editor.isActive({ textAlign: side })} onClick={() => editor.chain().focus().setTextAlign(side).run()}>
            <Icon />
          </Button>
        );
      })}
    </div>
  );
}

// Paragraph first leaves a code block and lifts list items.
function liftThen(editor: Editor, then: (c: ChainedCommands) => ChainedCommands) {
  liftItems(editor);
  then(editor.chain().focus()).run();
}
