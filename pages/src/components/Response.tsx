// Every AI text of the pages as markdown. Model output is untrusted: raw HTML is dropped, links open
// only in the user's browser and only for web and mail addresses, and images show their alt text,
// so nothing in an answer makes the page fetch or navigate anywhere.
import { memo, useEffect, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import type { Element, Root } from "hast";
import "highlight.js/styles/base16/dracula.css";
import { appInfoApi, isOpenableUrl } from "../api/app";
import { logger } from "../lib/logger";
import { highlighterReady, loadHighlighter, needsHighlighter, onHighlighterReady, rehypeCodeHighlight } from "./codeHighlight";
import { proseParts, splitListItems, splitMarkdownBlocks, splitProse, type ListBlock } from "./markdownBlocks";
import "./Response.css";

function ResponseLink({ href, children }: { href?: string; children?: ReactNode }) {
  const openable = typeof href === "string" && isOpenableUrl(href);
  const open = (e: ReactMouseEvent<HTMLAnchorElement>) => {
    e.preventDefault();
    if (!openable) return;
    appInfoApi.openExternal(href).catch((error: unknown) => logger.warn("Opening a link of an answer failed", { error: String(error) }));
  };
  return (
    <a href={openable ? href : undefined} onClick={open} rel="noopener noreferrer">
      {children}
    </a>
  );
}

export const markdownComponents: Components = {
  a: ({ href, children }) => <ResponseLink href={href}>{children}</ResponseLink>,
  img: ({ alt }) => (alt ? <span className="response-image-alt">{alt}</span> : null),
};
export const remarkPlugins = [remarkGfm];
export const rehypePlugins = [rehypeCodeHighlight];

// One item of a list rendered alone gives a list of one item: the item itself is what it stands for.
function rehypeListItems() {
  return (tree: Root) => {
    const list = tree.children.find((c): c is Element => c.type === "element");
    tree.children = list ? list.children.filter((c): c is Element => c.type === "element" && c.tagName === "li") : [];
  };
}
const itemRehypePlugins = [rehypeListItems, rehypeCodeHighlight];

// A block with a fenced block asks for the highlighter and renders again once it is in.
function useHighlighter(text: string): void {
  const wanted = needsHighlighter(text) && !highlighterReady();
  const [, setReady] = useState(false);
  useEffect(() => {
    if (!wanted) return;
    const stop = onHighlighterReady(() => setReady(true));
    void loadHighlighter();
    return stop;
  }, [wanted]);
}

const Block = memo(function Block({ text, item = false }: { text: string; item?: boolean }) {
  useHighlighter(text);
  return (
    <Markdown components={markdownComponents} remarkPlugins={remarkPlugins} rehypePlugins={item ? itemRehypePlugins : rehypePlugins} skipHtml>
      {text}
    </Markdown>
  );
});

const TASK_ITEM = /^(?:[-*+]|\d{1,9}[.)]) {1,4}\[[ xX]\](?=\s)/;

// A list drawn item by item, as the whole list would be: while it grows only its last item changes.
function ListItems({ list }: { list: ListBlock }) {
  const Tag = list.ordered ? "ol" : "ul";
  const children: ReactNode[] = ["\n"];
  list.items.forEach((item, i) => children.push(<Block key={i} text={item} item />, "\n"));
  return (
    <Tag start={list.ordered && list.start !== 1 ? list.start : undefined} className={list.items.some((i) => TASK_ITEM.test(i)) ? "contains-task-list" : undefined}>
      {children}
    </Tag>
  );
}

const ProseRun = memo(function ProseRun({ text }: { text: string }) {
  return (
    <>
      {proseParts(text).map((part, i) => (part.bold ? <strong key={i}>{part.text}</strong> : part.text))}
    </>
  );
});

// A long paragraph of prose, drawn run by run: while it grows only its last run changes.
function Prose({ runs }: { runs: string[] }) {
  return (
    <p>
      {runs.map((run, i) => (
        <ProseRun key={i} text={run} />
      ))}
    </p>
  );
}

// The markdown pipeline's code runs cold the first time, a tenth of a second at the first answer
// in a window: a window that will stream answers runs it once beforehand, while it has nothing to do.
export function warmUpMarkdown(): void {
  Markdown({ children: "A **warm** start, `code` and [a link](https://example.com):\n\n- one\n- two\n\n| a |\n|---|\n| b |", components: markdownComponents, remarkPlugins, rehypePlugins, skipHtml: true });
}

export interface ResponseProps {
  text: string;
  className?: string;
}

// While an answer streams only its last block changes, and of a list only its last item, so only
// that part renders again.
export const Response = memo(function Response({ text, className }: ResponseProps) {
  const blocks = splitMarkdownBlocks(text);
  return (
    <div className={className ? `response ${className}` : "response"} data-testid="response">
      {blocks.flatMap((block, i) => {
        const list = splitListItems(block);
        const prose = list ? null : splitProse(block);
        const view = list ? <ListItems key={i} list={list} /> : prose ? <Prose key={i} runs={prose} /> : <Block key={i} text={block} />;
        // The line break between blocks that one render of the whole text would put there.
        return i === 0 ? [view] : ["\n", view];
      })}
    </div>
  );
});
