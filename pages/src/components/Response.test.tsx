// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { loadHighlighter } from "./codeHighlight";
import { splitMarkdownBlocks } from "./markdownBlocks";
import Markdown from "react-markdown";
import { markdownComponents, rehypePlugins, remarkPlugins, Response } from "./Response";

// Every block the markdown renderer is asked to draw, in order.
const drawn = vi.hoisted(() => [] as string[]);
vi.mock("react-markdown", async (importOriginal) => {
  const real = await importOriginal<typeof import("react-markdown")>();
  const Markdown = (props: Parameters<typeof real.default>[0]) => {
    drawn.push(String(props.children));
    return real.default(props);
  };
  return { ...real, default: Markdown };
});

let backend: MockBackend;
beforeAll(() => loadHighlighter());
beforeEach(() => {
  drawn.length = 0;
  backend = new MockBackend();
  backend.install("listen");
  backend.reply("open_external", null);
});
afterEach(cleanup);

describe("splitMarkdownBlocks", () => {
  it.each([
    ["paragraphs", "one\ntwo\n\nthree", ["one\ntwo", "three"]],
    ["a fence with blank lines stays whole", "a\n\n```js\nx\n\n\ny\n```\n\nb", ["a", "```js\nx\n\n\ny\n```", "b"]],
    ["an unclosed fence runs to the end", "a\n\n```\nx\n\ny", ["a", "```\nx\n\ny"]],
    ["a loose list stays one list", "- a\n\n- b\n\nafter", ["- a\n\n- b", "after"]],
    ["an indented continuation stays with its item", "1. a\n\n   more\n\n2. b", ["1. a\n\n   more\n\n2. b"]],
    ["a list after a paragraph is its own block", "Intro\n\n- a", ["Intro", "- a"]],
    ["trailing blank lines are left out", "a\n\n", ["a"]],
    ["reference definitions keep the text whole", "[x][1]\n\n[1]: https://a.b", ["[x][1]\n\n[1]: https://a.b"]],
    ["empty", "", [""]],
  ])("%s", (_, text, expected) => expect(splitMarkdownBlocks(text)).toEqual(expected));
});

describe("Response", () => {
  it("renders again only the last block while a text grows", () => {
    const steps = ["Intro", "Intro para\n\n- a", "Intro para\n\n- a\n- b\n\n", "Intro para\n\n- a\n- b\n\n```ts\nconst x = 1;\n\n", "Intro para\n\n- a\n- b\n\n```ts\nconst x = 1;\n\n```\n\nEnd"];
    const { rerender } = render(<Response text={steps[0]} />);
    const perStep = [drawn.splice(0)];
    for (const text of steps.slice(1)) {
      rerender(<Response text={text} />);
      perStep.push(drawn.splice(0));
    }
    expect(perStep).toEqual([
      ["Intro"],
      ["Intro para", "- a"],
      ["- b"],
      ["```ts\nconst x = 1;\n\n"],
      ["```ts\nconst x = 1;\n\n```", "End"],
    ]);
    rerender(<Response text={steps[4]} className="other" />);
    rerender(<Response text={steps[4]} className="other" />);
    expect(drawn).toEqual([]);
  });

  it("opens web and mail links through the back end and follows none", () => {
    render(
      <Response
        text={"[web](https://example.com/a?b=1) [mail](mailto:a@b.c) [js](javascript:alert(1)) [app](dorv://auth?token=x) [disk](file:///etc/passwd) [rel](/route)"}
      />,
    );
    const link = (name: string) => screen.getByText(name).closest("a")!;
    const followed = ["web", "mail", "js", "app", "disk", "rel"].map((name) => fireEvent.click(link(name)));
    expect(followed).toEqual([false, false, false, false, false, false]);
    expect(backend.callsOf("open_external")).toEqual([{ url: "https://example.com/a?b=1" }, { url: "mailto:a@b.c" }]);
    expect(["js", "app", "disk", "rel"].map((name) => link(name).hasAttribute("href"))).toEqual([false, false, false, false]);
  });

  it("drops raw HTML, shows images as their alt text and highlights code", () => {
    render(
      <Response
        text={'<img src="http://127.0.0.1:9/x.png" onerror="alert(1)"><script>alert(1)</script>\n\n![a diagram](http://127.0.0.1:9/d.png)\n\nHi <b>there</b>\n\n```ts\nconst n: number = 42;\n```'}
      />,
    );
    const view = screen.getByTestId("response");
    expect(view.querySelectorAll("img, script, b, [onerror]").length).toBe(0);
    expect(view.textContent).not.toContain("<script>");
    expect(view.textContent).not.toContain("onerror");
    expect(view.querySelector(".response-image-alt")?.textContent).toBe("a diagram");
    expect(view.querySelector("pre code.hljs.language-ts .hljs-keyword")?.textContent).toBe("const");
  });
});

// The whole text through one markdown render, as the view drew every text before it was cut up.
function wholeRender(text: string): string {
  const { container, unmount } = render(
    <div className="response" data-testid="response">
      <Markdown components={markdownComponents} remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} skipHtml>
        {text}
      </Markdown>
    </div>,
  );
  const html = container.innerHTML;
  unmount();
  return html;
}

const words = (n: number) => Array.from({ length: n }, (_, i) => `word${i}`).join(" ");

const blockCases: Array<[string, string]> = [
  ["a paragraph with soft breaks", "One line\nand the next **bold** `code`"],
  ["paragraphs", "First.\n\nSecond with [a link](https://example.com).\n\nThird."],
  ["a tight list", "- **React** first\n- second `x`\n- third\n- fourth"],
  ["an ordered list from three", "3. three\n4. four\n5. five"],
  ["an ordered list with parentheses", "1) one\n2) two"],
  ["a lazy line carries an item on", "- one\nstill one\n- two"],
  ["a nested list", "- one\n  - inner\n  - inner two\n- two"],
  ["code inside an item", "- one\n  ```js\n  const a = 1;\n  ```\n- two"],
  ["a margin line after code in an item", "- one\n  ```js\n  x\n  ```\nafter"],
  ["task items", "- [x] done\n- [ ] open\n- plain\n- [x]"],
  ["a heading ends a list", "- one\n# Title\n- two"],
  ["a rule ends a list", "- one\n---\n- two"],
  ["a starred rule", "- one\n* * *\n- two"],
  ["two bullet markers make two lists", "- one\n* two\n+ three"],
  ["ordered then bullets", "1. one\n- two"],
  ["digits in a bullet list", "- one\n2. two"],
  ["two ordered delimiters", "1. one\n1) two"],
  ["a fence opens the first item", "- ```js\nlet x\n- two"],
  ["a heading in an item", "- # h\nplain\n- two"],
  ["a quote in an item", "- > quoted\nplain\n- two"],
  ["an indentation short of the item's content", "1. one\n - two\n2. three"],
  ["a loose list", "- one\n\n- two\n\n- three"],
  ["a table", "| a | b |\n|---|---|\n| 1 | 2 |"],
  ["a list then a paragraph", "Intro:\n\n- one\n- two\n\nAfter the list."],
  ["highlighted code", "Look:\n\n```ts\nconst n: number = 42;\n```\n\nDone."],
  ["raw HTML is dropped", "- <b>bold</b> item\n- <script>x</script>"],
  ["an empty item", "- one\n-\n- three"],
  ["tabs", "-\tone\n-\ttwo"],
  ["long prose", words(120)],
  ["long prose with bold words", `${words(40)} **React** and **Redis**, a**b**c and **hash table**: ${words(60)}`],
  ["long prose over lines", `${words(50)}\nAnd a second line, ${words(50)}\nThird: ${words(20)}`],
  ["long prose with a link", `${words(60)} [a link](https://example.com) ${words(30)}`],
  ["long prose with code", `${words(60)} \`code\` ${words(30)}`],
  ["long prose with an emphasis across runs", `*${words(80)}* ${words(10)}`],
  ["long prose with code in bold", `${words(60)} **a \`b\` c** ${words(30)}`],
  ["long prose with an address", `${words(60)} www.example.com ${words(30)}`],
  ["long prose with a bold of punctuation", `${words(60)} **.a.**b ${words(30)}`],
  ["long prose with double spaces", `${words(60)}  ${words(30)}`],
  ["long prose with an entity", `${words(60)} &amp; ${words(30)}`],
];

describe("Response cut into blocks", () => {
  it.each(blockCases)("%s: the same DOM as one render of the whole text", (_, text) => {
    const { container } = render(<Response text={text} />);
    expect(container.innerHTML).toBe(wholeRender(text));
  });

  it.each(blockCases)("%s: streamed piece by piece, the same DOM at the end", (_, text) => {
    const { container, rerender } = render(<Response text="" />);
    for (let at = 1; at < text.length; at += 3) rerender(<Response text={text.slice(0, at)} />);
    rerender(<Response text={text} />);
    expect(container.innerHTML).toBe(wholeRender(text));
  });

  it("draws a finished run of a long paragraph once while it grows", () => {
    const { container, rerender } = render(<Response text={words(60)} />);
    const firstRun = container.querySelector("p")!.firstChild;
    for (let n = 61; n <= 400; n++) rerender(<Response text={words(n)} />);
    expect(container.querySelector("p")!.firstChild).toBe(firstRun);
    expect(drawn).toEqual([]);
  });

  it("draws a finished list item once while the list grows", () => {
    const items = Array.from({ length: 40 }, (_, i) => `- item ${i} with some words`);
    const { rerender } = render(<Response text={items[0]} />);
    for (let n = 2; n <= items.length; n++) rerender(<Response text={items.slice(0, n).join("\n")} />);
    expect(drawn.filter((d) => d === items[0])).toHaveLength(1);
    expect(drawn).toHaveLength(40);
  });
});
