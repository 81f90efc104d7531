// What the library probe must report in every engine: jsdom, chromium and the program's own web
// view all judge their report here, so the three hold the libraries to the same facts.

export interface LibraryReport {
  markdown: Record<string, unknown>;
  response: Record<string, unknown>;
  purify: { supported: boolean; clean: string; pwned: boolean };
  turndown: string;
  marked: string;
  editor: string;
  floating: Record<string, unknown>;
  radix: Record<string, unknown>;
}

// What the probe module offers a test that loaded it into a page.
export interface LibraryProbe {
  mountEditor(): { x: number; y: number };
  typeIntoEditor(text: string): void;
  editorHtml(): string;
  checkMarkdown(): Promise<Record<string, unknown>>;
  checkResponse(): Promise<Record<string, unknown>>;
  mountResponse(text: string): void;
  checkPurify(): LibraryReport["purify"];
  checkTurndown(): string;
  checkMarked(): string;
  checkFloating(): Promise<Record<string, unknown>>;
  checkRadix(options?: { select?: boolean }): Promise<Record<string, unknown>>;
  dispose(): void;
}

export const expected = {
  markdown: {
    headerCells: ["Name", "Cost"],
    bodyCells: ["Redis", "O(1)"],
    codeClass: "hljs language-ts",
    keyword: "const",
    number: "42",
    strike: "gone",
    rawElements: 0,
    // Raw HTML is left out, neither drawn nor shown as text; the script link gets no address.
    rawText: [],
    linkHref: null,
    pwned: false,
  },
  response: {
    codeClass: "hljs language-ts",
    keyword: "const",
    number: "42",
    codeBackground: "rgb(40, 41, 54)",
    rawElements: 0,
    imageAlt: "remote picture",
    links: ["https://example.com/", null, null],
    pwned: false,
  },
  purify: { supported: true, clean: '<p>ok<img src="x"><a>a</a></p>', pwned: false },
  turndown: "## Plan\n\nSome **bold**, _slanted_ and [linked](https://example.com/) text.\n\n-   one\n-   two\n\n```\nx = 1\n```",
  // The import's settings: GitHub-flavoured, a single line break kept inside its paragraph.
  marked: "<h1>Plan</h1>\n<p>one\ntwo</p>\n<p><del>gone</del></p>\n<ul>\n<li><input checked=\"\" disabled=\"\" type=\"checkbox\"> done</li>\n</ul>\n<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody><tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody></table>\n",
  floating: {
    roomy: { placement: "bottom-start", below: 8, above: -68, left: 0 },
    cramped: { placement: "top-start", below: -68, above: 8, left: 0 },
  },
  radix: {
    popover: { role: "dialog", state: "open", closedOnEscape: true },
    menu: { items: ["Archive", "Delete"], picked: "delete" },
    select: { value: "claude-fast", label: "Claude Fast" },
    modeChoice: {
      options: ["vision-mode-auto", "vision-mode-on-question"],
      checked: ["vision-mode-on-question"],
      detailed: true,
      picked: "auto",
      labelOnly: true,
      named: true,
      byKeys: "on-question",
      disabled: true,
      stayedShut: true,
    },
  },
};

// What the editor's HTML must hold once "hello" was typed at the end of its first paragraph.
export const editorParts = [
  "<p>Typed:hello</p>",
  '<ul data-type="taskList">',
  'data-checked="true"',
  "<table",
  "<th",
  "Head",
  "<td",
  "cell",
];

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

// One line per fact the report gets wrong; none when the libraries work. `unheld` names facts
// ("radix.select") an engine cannot show.
export function faultsOf(report: LibraryReport, unheld: string[] = []): string[] {
  const faults: string[] = [];
  for (const part of ["markdown", "response", "purify", "floating", "radix"] as const) {
    const want = expected[part] as Record<string, unknown>;
    const got = report[part] as Record<string, unknown>;
    for (const [k, v] of Object.entries(want))
      if (!unheld.includes(`${part}.${k}`) && !same(got?.[k], v))
        faults.push(`${part}.${k}: ${JSON.stringify(got?.[k])} instead of ${JSON.stringify(v)}`);
  }
  if (report.turndown !== expected.turndown) faults.push(`turndown: ${JSON.stringify(report.turndown)}`);
  if (report.marked !== expected.marked) faults.push(`marked: ${JSON.stringify(report.marked)}`);
  for (const part of editorParts) if (!report.editor.includes(part)) faults.push(`editor lacks ${part}: ${report.editor}`);
  return faults;
}
