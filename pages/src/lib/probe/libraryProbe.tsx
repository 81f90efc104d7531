// Shows that the page-content libraries run on this page's Preact, in this engine, under the page's
// content security policy. Loaded only through the test hooks (or by the unit tests): no page imports
// it, so none of it reaches a user. Each check mounts its library in a sheet laid over the page and
// reports what the engine made of it; the tests of each engine hold the report to the same facts.
import { computePosition, flip, offset, shift } from "@floating-ui/dom";
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import * as Popover from "@radix-ui/react-popover";
import * as Select from "@radix-ui/react-select";
import { Editor } from "@tiptap/core";
import DOMPurify from "dompurify";
import { useState, type ReactElement } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { marked } from "marked";
import TurndownService from "turndown";
import { loadHighlighter } from "../../components/codeHighlight";
import { Response } from "../../components/Response";
import { VisionModeChoice, type AnalyzeMode } from "../../components/chat/VisionModeChoice";
import { cleanForEditor, noteExtensions, openLinkOnClick } from "../../features/notes/editor/editorContent";

import { faultsOf as judge } from "./expectations";

// The GUI test judges the report with the same facts, from the chunk it loaded.
export const faultsOf = judge;

declare global {
  interface Window {
    __probePwned?: boolean;
  }
}

// Markdown as a model writes it, with raw HTML and a script link that must stay inert.
export const markdownSource = [
  "| Name | Cost |",
  "| --- | --- |",
  "| Redis | O(1) |",
  "",
  "```ts",
  "const answer: number = 42;",
  "```",
  "",
  '<img src="x" onerror="window.__probePwned = true"><script>window.__probePwned = true</script>',
  "",
  "[run](javascript:window.__probePwned=true) ~~gone~~",
].join("\n");

// An answer as the pages show it, through their own markdown view: code to highlight, raw HTML and a
// remote image that must neither render nor be fetched, and links of which only the web one opens.
export const answerSource = [
  "```ts",
  "const answer: number = 42;",
  "```",
  "",
  '<img src="x" onerror="window.__probePwned = true"><script>window.__probePwned = true</script>',
  "",
  '<div data-raw="block">raw block</div>',
  "",
  "![remote picture](http://127.0.0.1:9/remote.png)",
  "",
  "[web](https://example.com/) [run](javascript:window.__probePwned=true) [app](dorv://auth?token=t)",
].join("\n");

export const dirtyHtml =
  '<p onclick="window.__probePwned = true">ok<img src="x" onerror="window.__probePwned = true">' +
  '<script>window.__probePwned = true</script><a href="javascript:window.__probePwned = true">a</a></p>';

export const noteHtml =
  '<h2>Plan</h2><p>Some <strong>bold</strong>, <em>slanted</em> and <a href="https://example.com/">linked</a> text.</p>' +
  "<ul><li>one</li><li>two</li></ul><pre><code>x = 1</code></pre>";

// The editor's starting document: the first paragraph takes what is typed.
export const editorStart =
  "<p>Typed:</p>" +
  '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p>done</p></li></ul>' +
  "<table><tbody><tr><th><p>Head</p></th></tr><tr><td><p>cell</p></td></tr></tbody></table>";

let sheet: HTMLElement | null = null;
let editor: Editor | null = null;
let roots: Root[] = [];

// Everything a check draws goes on one opaque sheet over the page, so that real pointer and keyboard
// input reach it whatever the route shows.
function surface(): HTMLElement {
  if (!sheet) {
    sheet = document.createElement("div");
    sheet.dataset.testid = "library-probe";
    sheet.style.cssText = "position:fixed;inset:0;z-index:2147483000;background:#fff;color:#000";
    document.body.appendChild(sheet);
  }
  return sheet;
}

function box(name: string): HTMLElement {
  const el = document.createElement("div");
  el.dataset.probe = name;
  surface().appendChild(el);
  return el;
}

// Rendered, with its effects run: they are queued as tasks after the render (the page's Preact
// runs effects on a timer), so input sent before them would reach handlers not yet wired up.
async function mount(name: string, node: ReactElement): Promise<HTMLElement> {
  const el = box(name);
  const root = createRoot(el);
  roots.push(root);
  flushSync(() => root.render(node));
  await new Promise((ok) => setTimeout(ok));
  return el;
}

// Waits for the page to reach a state (renders and effects run on later tasks).
async function until<T>(read: () => T | null | undefined | false, what: string): Promise<T> {
  for (let i = 0; i < 300; i++) {
    const value = read();
    if (value) return value;
    await new Promise((ok) => setTimeout(ok, 10));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Set by any markup that managed to run a script or handler.
const pwned = () => window.__probePwned === true;

// The markdown a model writes, through the pages' own markdown view.
// The highlighter's grammars load with the first fenced block: the checks wait for them first.
export async function checkMarkdown() {
  await loadHighlighter();
  window.__probePwned = false;
  const el = box("markdown");
  const root = createRoot(el);
  roots.push(root);
  flushSync(() => root.render(<Response text={markdownSource} />));
  const code = el.querySelector("pre code");
  const text = el.textContent ?? "";
  return {
    headerCells: [...el.querySelectorAll("table thead th")].map((c) => c.textContent),
    bodyCells: [...el.querySelectorAll("table tbody td")].map((c) => c.textContent),
    codeClass: code?.className ?? "",
    keyword: code?.querySelector(".hljs-keyword")?.textContent ?? "",
    number: code?.querySelector(".hljs-number")?.textContent ?? "",
    strike: el.querySelector("del")?.textContent ?? "",
    rawElements: el.querySelectorAll("img, script, [onerror]").length,
    rawText: ["<img", "<script", "onerror"].filter((raw) => text.includes(raw)),
    linkHref: el.querySelector("a")?.getAttribute("href") ?? null,
    pwned: pwned(),
  };
}

// Mounts the pages' markdown view on the sheet, for a test to use its links.
export function mountResponse(text: string) {
  const el = box("response");
  const root = createRoot(el);
  roots.push(root);
  flushSync(() => root.render(<Response text={text} />));
}

export async function checkResponse() {
  await loadHighlighter();
  window.__probePwned = false;
  const el = box("response-check");
  const root = createRoot(el);
  roots.push(root);
  flushSync(() => root.render(<Response text={answerSource} />));
  const code = el.querySelector("pre code");
  return {
    codeClass: code?.className ?? "",
    keyword: code?.querySelector(".hljs-keyword")?.textContent ?? "",
    number: code?.querySelector(".hljs-number")?.textContent ?? "",
    // The code theme's own background: its style sheet came with the view's chunk.
    codeBackground: code ? getComputedStyle(code).backgroundColor : "",
    rawElements: el.querySelectorAll("img, script, [onerror], [data-raw]").length,
    imageAlt: el.querySelector(".response-image-alt")?.textContent ?? "",
    links: [...el.querySelectorAll("a")].map((a) => a.getAttribute("href")),
    pwned: pwned(),
  };
}

// The sanitised markup goes into the live page, where a surviving handler would run.
export function checkPurify() {
  window.__probePwned = false;
  const clean = DOMPurify.sanitize(dirtyHtml);
  const el = box("purify");
  el.innerHTML = clean;
  el.querySelector("img")!.dispatchEvent(new Event("error"));
  el.querySelector("p")!.click();
  return { supported: DOMPurify.isSupported, clean, pwned: pwned() };
}

export function checkTurndown() {
  const service = new TurndownService({ headingStyle: "atx", codeBlockStyle: "fenced", bulletListMarker: "-" });
  return service.turndown(noteHtml);
}

export const importSource = "# Plan\none\ntwo\n\n~~gone~~\n\n- [x] done\n\n| a | b |\n| - | - |\n| 1 | 2 |\n";

export function checkMarked() {
  return marked.parse(importSource, { gfm: true, breaks: false, async: false });
}

// Mounts the editor with the caret at the end of its first paragraph; where that is on screen, so a
// test can put real input there.
export function mountEditor() {
  editor?.destroy();
  const el = box("editor");
  // Tall lines: a click aimed at the first one lands in it even if a window frame shifts it a little.
  el.style.cssText = "width:600px;min-height:200px;border:1px solid #888;line-height:80px";
  // Built as the notes' editor builds itself, from the same content set and cleaning.
  editor = new Editor({ element: el, extensions: noteExtensions(true), content: cleanForEditor(editorStart) });
  el.addEventListener("click", openLinkOnClick);
  // Not TipTap's focus command with a position: in WebKitGTK it throws "Applying a mismatched
  // transaction" at mount. Selecting first, then focusing the view, does not.
  editor.commands.setTextSelection(1 + "Typed:".length);
  editor.view.focus();
  const r = el.querySelector(".ProseMirror p")!.getBoundingClientRect();
  return { x: r.right - 2, y: r.top + r.height / 2 };
}

// Input through the editor's own commands, for engines with no real keyboard (jsdom).
export function typeIntoEditor(text: string) {
  editor!.commands.insertContent(text);
}

export function editorHtml() {
  return editor?.getHTML() ?? "";
}

// Places a popover under a button and, with no room below, above it; the gaps the engine laid out.
export async function checkFloating() {
  const place = async (top: number) => {
    const el = box("floating");
    const reference = document.createElement("button");
    reference.style.cssText = `position:fixed;left:100px;top:${top}px;width:80px;height:20px;margin:0;padding:0;border:0`;
    const floating = document.createElement("div");
    floating.style.cssText = "position:fixed;left:0;top:0;width:120px;height:40px;margin:0";
    el.append(reference, floating);
    const { x, y, placement } = await computePosition(reference, floating, {
      strategy: "fixed",
      placement: "bottom-start",
      middleware: [offset(8), flip(), shift({ padding: 8 })],
    });
    Object.assign(floating.style, { left: `${x}px`, top: `${y}px` });
    const r = reference.getBoundingClientRect();
    const f = floating.getBoundingClientRect();
    el.remove();
    return { placement, below: f.top - r.bottom, above: r.top - f.bottom, left: f.left - r.left };
  };
  return { roomy: await place(50), cramped: await place(window.innerHeight - 30) };
}

const key = (k: string) => new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true });

async function attempt<T>(run: () => Promise<T>): Promise<T | { error: string }> {
  try {
    return await run();
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
}

// Radix primitives on Preact's React interface: each opened, used and closed through its own events.
export async function checkRadix({ select: withSelect = true } = {}) {
  const popover = await attempt(async () => {
    const el = await mount(
      "popover",
      <Popover.Root>
        <Popover.Trigger data-testid="popover-trigger">Open</Popover.Trigger>
        <Popover.Portal container={surface()}>
          <Popover.Content data-testid="popover-content" sideOffset={8}>
            Details
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>,
    );
    el.querySelector<HTMLElement>("[data-testid=popover-trigger]")!.click();
    const content = await until(() => document.querySelector<HTMLElement>("[data-testid=popover-content]"), "the popover");
    const opened = { role: content.getAttribute("role"), state: content.dataset.state ?? "" };
    const wrapper = content.parentElement!;
    await until(() => wrapper.style.transform && !wrapper.style.transform.includes("-200%"), "the popover's place");
    content.dispatchEvent(key("Escape"));
    await until(() => !document.querySelector("[data-testid=popover-content]"), "the popover to close");
    return { ...opened, closedOnEscape: true };
  });

  const menu = await attempt(async () => {
    let picked = "";
    const el = await mount(
      "menu",
      <DropdownMenu.Root modal={false}>
        <DropdownMenu.Trigger data-testid="menu-trigger">Menu</DropdownMenu.Trigger>
        <DropdownMenu.Portal container={surface()}>
          <DropdownMenu.Content>
            <DropdownMenu.Item onSelect={() => (picked = "archive")}>Archive</DropdownMenu.Item>
            <DropdownMenu.Item onSelect={() => (picked = "delete")}>Delete</DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>,
    );
    el.querySelector("[data-testid=menu-trigger]")!.dispatchEvent(key("Enter"));
    const items = await until(() => {
      const found = document.querySelectorAll<HTMLElement>("[role=menuitem]");
      return found.length ? [...found] : null;
    }, "the menu");
    items[1].click();
    await until(() => !document.querySelector("[role=menu]"), "the menu to close");
    return { items: items.map((i) => i.textContent), picked };
  });

  const select = !withSelect ? null : await attempt(async () => {
    let shown = "";
    function Choice() {
      const [value, setValue] = useState("gpt");
      shown = value;
      return (
        <Select.Root value={value} onValueChange={setValue}>
          <Select.Trigger data-testid="select-trigger">
            <Select.Value />
          </Select.Trigger>
          <Select.Portal container={surface()}>
            <Select.Content position="popper">
              <Select.Viewport>
                <Select.Item value="gpt">
                  <Select.ItemText>GPT</Select.ItemText>
                </Select.Item>
                <Select.Item value="claude-fast">
                  <Select.ItemText>Claude Fast</Select.ItemText>
                </Select.Item>
              </Select.Viewport>
            </Select.Content>
          </Select.Portal>
        </Select.Root>
      );
    }
    const el = await mount("select", <Choice />);
    const trigger = el.querySelector<HTMLElement>("[data-testid=select-trigger]")!;
    trigger.focus();
    trigger.dispatchEvent(key("Enter"));
    const option = await until(
      () => [...document.querySelectorAll<HTMLElement>("[role=option]")].find((o) => o.textContent === "Claude Fast"),
      "the options",
    );
    option.dispatchEvent(key("Enter"));
    await until(() => shown === "claude-fast" && !document.querySelector("[role=listbox]"), "the choice");
    return { value: shown, label: trigger.textContent };
  });

  const modeChoice = !withSelect ? null : await attempt(checkModeChoice);

  return { popover, menu, select, modeChoice };
}

const pointer = (type: string, at: Element) => {
  const r = at.getBoundingClientRect();
  return new PointerEvent(type, { bubbles: true, cancelable: true, composed: true, pointerId: 1, pointerType: "mouse", isPrimary: true, button: 0, buttons: type === "pointerup" ? 0 : 1, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 });
};

// The Vision window's mode choice as it is built: opened and picked by pointer, then by keys, and
// left shut while it is disabled.
async function checkModeChoice() {
  let mode: AnalyzeMode = "on-question";
  let disable: (v: boolean) => void = () => {};
  function Harness() {
    const [value, setValue] = useState<AnalyzeMode>("on-question");
    const [disabled, setDisabled] = useState(false);
    mode = value;
    disable = setDisabled;
    return <VisionModeChoice mode={value} onChange={setValue} disabled={disabled} />;
  }
  const el = await mount("mode-choice", <Harness />);
  const trigger = el.querySelector<HTMLButtonElement>("[data-testid=vision-mode]")!;
  const option = (value: string) => document.querySelector<HTMLElement>(`[data-testid=vision-mode-${value}]`);
  const shut = () => !document.querySelector("[data-testid=vision-mode-menu]");

  trigger.dispatchEvent(pointer("pointerdown", trigger));
  const auto = await until(() => option("auto"), "the mode options");
  const options = [...document.querySelectorAll<HTMLElement>("[data-testid=vision-mode-menu] [role=option]")];
  const opened = {
    options: options.map((o) => o.dataset.testid),
    checked: options.filter((o) => o.dataset.state === "checked").map((o) => o.dataset.testid),
    detailed: options.every((o) => (o.querySelector(".vision-mode-detail")?.textContent ?? "").trim() !== ""),
  };
  // Released on the option, away from where the press opened the list.
  auto.dispatchEvent(pointer("pointermove", auto));
  auto.dispatchEvent(pointer("pointerdown", auto));
  auto.dispatchEvent(pointer("pointerup", auto));
  await until(() => mode === "auto" && shut() && document.activeElement === trigger, "the pointer's pick");
  const label = auto.querySelector(".vision-mode-detail") ? (auto.firstChild?.textContent ?? "") : "";
  const byPointer = { picked: mode, labelOnly: trigger.textContent === label, named: trigger.getAttribute("aria-label") === label };

  trigger.dispatchEvent(key("Enter"));
  await until(() => document.activeElement === option("auto"), "the list's focus on the choice");
  document.activeElement!.dispatchEvent(key("ArrowDown"));
  await until(() => document.activeElement === option("on-question"), "the next option");
  document.activeElement!.dispatchEvent(key("Enter"));
  await until(() => mode === "on-question" && shut(), "the keys' pick");
  const byKeys = mode;

  flushSync(() => disable(true));
  trigger.dispatchEvent(pointer("pointerdown", trigger));
  trigger.dispatchEvent(key("Enter"));
  await new Promise((ok) => setTimeout(ok));
  return { ...opened, ...byPointer, byKeys, disabled: trigger.disabled, stayedShut: shut() };
}

export function dispose() {
  editor?.destroy();
  editor = null;
  for (const root of roots) root.unmount();
  roots = [];
  sheet?.remove();
  sheet = null;
}
