// Every AI text of the pages as markdown. Model output is untrusted: raw HTML is dropped, links open
// only in the user's browser and only for web and mail addresses, and images show their alt text,
// so nothing in an answer makes the page fetch or navigate anywhere.
import { memo, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import rehypeHighlight from "rehype-highlight";
import remarkGfm from "remark-gfm";
import "highlight.js/styles/base16/dracula.css";
import { appInfoApi, isOpenableUrl } from "../api/app";
import { logger } from "../lib/logger";
import { splitMarkdownBlocks } from "./markdownBlocks";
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

const components: Components = {
  a: ({ href, children }) => <ResponseLink href={href}>{children}</ResponseLink>,
  img: ({ alt }) => (alt ? <span className="response-image-alt">{alt}</span> : null),
};
const remarkPlugins = [remarkGfm];
const rehypePlugins = [rehypeHighlight];

const Block = memo(function Block({ text }: { text: string }) {
  return (
    <Markdown components={components} remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} skipHtml>
      {text}
    </Markdown>
  );
});

export interface ResponseProps {
  text: string;
  className?: string;
}

// While an answer streams only its last block changes, so only that block renders again.
export const Response = memo(function Response({ text, className }: ResponseProps) {
  const blocks = splitMarkdownBlocks(text);
  return (
    <div className={className ? `response ${className}` : "response"} data-testid="response">
      {blocks.map((block, i) => (
        <Block key={i} text={block} />
      ))}
    </div>
  );
});
