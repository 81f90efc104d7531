// Code highlighting for the markdown view. The grammars are a large part of the pages' script and
// most answers have no code: they load with the first text that holds a fenced block with a
// language, once for the page, and every view renders again with them once they are in.
import type { Element, ElementContent, Root, RootContent } from "hast";
import { logger } from "../lib/logger";

type Lowlight = ReturnType<(typeof import("lowlight"))["createLowlight"]>;

let lowlight: Lowlight | null = null;
let loading: Promise<void> | null = null;
const listeners = new Set<() => void>();

// A fence with an info string: the only code the highlighter colours.
const LANGUAGE_FENCE = /^[^\S\n]{0,3}(?:`{3,}|~{3,})[^\S\n]*[^\s`]/m;
export const needsHighlighter = (markdown: string) => LANGUAGE_FENCE.test(markdown);

export function loadHighlighter(): Promise<void> {
  loading ??= import("lowlight")
    .then(({ common, createLowlight }) => {
      lowlight = createLowlight(common);
      listeners.forEach((l) => l());
    })
    .catch((error: unknown) => {
      loading = null;
      logger.warn("Loading the code highlighter failed", { error: String(error) });
    });
  return loading;
}

export const highlighterReady = () => lowlight !== null;
export function onHighlighterReady(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function languageOf(code: Element): string | false | undefined {
  const list = code.properties.className;
  if (!Array.isArray(list)) return undefined;
  let name: string | undefined;
  for (const value of list.map(String)) {
    if (value === "no-highlight" || value === "nohighlight") return false;
    if (!name && value.startsWith("lang-")) name = value.slice(5);
    if (!name && value.startsWith("language-")) name = value.slice(9);
  }
  return name;
}

const textOf = (node: ElementContent): string => (node.type === "text" ? node.value : node.type === "element" ? node.children.map(textOf).join("") : "");

function visit(node: Root | Element, highlighter: Lowlight): void {
  for (const child of node.children as RootContent[]) {
    if (child.type !== "element") continue;
    const code = child.tagName === "pre" ? child.children.find((c): c is Element => c.type === "element" && c.tagName === "code") : undefined;
    if (code) highlight(code, highlighter);
    else visit(child, highlighter);
  }
}

// As the rehype highlighter colours code: the "hljs" class first, the grammar's spans as children; a
// language it does not know leaves the block as it is.
function highlight(code: Element, highlighter: Lowlight): void {
  const language = languageOf(code);
  if (!language) return;
  const classes = Array.isArray(code.properties.className) ? code.properties.className : [];
  if (!classes.includes("hljs")) code.properties.className = ["hljs", ...classes];
  if (!highlighter.registered(language)) return;
  const result = highlighter.highlight(language, code.children.map(textOf).join(""));
  if (result.children.length > 0) code.children = result.children as ElementContent[];
}

// The rehype plugin: colours code when the grammars are in, and leaves it plain until then.
export function rehypeCodeHighlight() {
  return (tree: Root) => {
    if (lowlight) visit(tree, lowlight);
  };
}
