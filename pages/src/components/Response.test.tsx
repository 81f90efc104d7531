// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { splitMarkdownBlocks } from "./markdownBlocks";
import { Response } from "./Response";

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
      ["- a\n- b"],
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
