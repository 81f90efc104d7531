// A note whose stored HTML carries a script, an event handler and a javascript: link, shown and
// exported every way the notes window can: none of the three may reach a DOM, the clipboard or a link.
// It runs with and without the content security policy, since the policy alone would block all three.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { browserForSuite } from "./browser";

declare const window: Window & { __pwned?: number[]; __copied: string[]; __printed: string[]; __printDialogs: number; __dorvCalls: Array<{ command: string; args: Record<string, unknown> }> };

const HOSTILE =
  '<p>Plain words</p><script>(window.__pwned ||= []).push(1)</script><img src="x" onerror="(window.__pwned ||= []).push(2)">' +
  '<p><a href="javascript:(window.__pwned ||= []).push(3)">click me</a></p><p onclick="(window.__pwned ||= []).push(4)">Last line</p>';

const note = {
  id: "h1",
  title: "Hostile <b>note</b>",
  content: HOSTILE,
  tags: null,
  noteType: "automatic",
  status: "ready",
  transcript: null,
  duration: 125,
  favorite: false,
  archived: false,
  color: null,
  typeLabel: null,
  createdAt: Date.UTC(2026, 2, 4, 10),
  updatedAt: Date.UTC(2026, 2, 4, 10),
};

// Each export's output is kept as the page hands it over: the clipboard text and the printed document,
// and the print dialogs its frame opened. The frame's document is written by then (the observer runs
// after the page's task), so the listener is not wiped by the frame's document.open().
const recorders = `
  window.__copied = [];
  window.__printed = [];
  window.__printDialogs = 0;
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (text) => void window.__copied.push(text) } });
  new MutationObserver((changes) => {
    for (const change of changes)
      for (const node of change.addedNodes)
        if (node instanceof HTMLIFrameElement && node.dataset.testid === "print-frame") {
          window.__printed.push(JSON.stringify({ sandbox: node.getAttribute("sandbox"), html: node.contentDocument?.documentElement.outerHTML ?? "" }));
          node.contentWindow?.addEventListener("beforeprint", () => window.__printDialogs++);
        }
  }).observe(document, { childList: true, subtree: true });
`;

// What a DOM subtree or a text holds that could run: script elements, on* attributes, javascript: addresses.
async function harmful(page: Page, selector: string): Promise<string[]> {
  return page.$$eval(selector, (roots) =>
    roots.flatMap((root) =>
      [root, ...root.querySelectorAll("*")].flatMap((el) => [
        ...(el.tagName === "SCRIPT" ? ["script"] : []),
        ...[...el.attributes].filter((a) => /^on/i.test(a.name) || /javascript:/i.test(a.value)).map((a) => `${el.tagName} ${a.name}=${a.value}`),
      ]),
    ),
  );
}
const harmfulText = (text: string) => [/<script/i, /\son\w+\s*=/i, /javascript:/i].filter((r) => r.test(text)).map(String);

// One export choice, taken once the last one's menu has closed; the menu closes as it is taken.
async function exportAs(page: Page, item: string) {
  await page.getByRole("menu").waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Export", exact: true }).click();
  await page.getByRole("menuitem", { name: item }).click();
  await page.getByRole("menu").waitFor({ state: "detached" });
}

describe.each([
  ["with the content security policy", true],
  ["without the content security policy", false],
])("stored note HTML %s", (_, policy) => {
  const suite = browserForSuite(undefined, { contentSecurityPolicy: policy });

  it("is shown and exported with no script, handler or javascript: address anywhere", async () => {
    const page = await suite.browser.open("notes", "#/notes", { get_notes: [note], update_note: note, open_external: null });
    await page.addInitScript({ content: recorders });
    await page.reload();
    await page.waitForSelector("[data-testid=note-card] [data-testid=note-preview] p");

    // The card's preview.
    expect(await page.textContent("[data-testid=note-card] [data-testid=note-preview]")).toContain("Last line");
    expect(await harmful(page, "[data-testid=note-card]")).toEqual([]);

    // The editor of the detail view; a click on the link opens nothing.
    await page.click("[data-testid=note-card] h3");
    await page.waitForSelector("[data-testid=note-editor] .ProseMirror p");
    expect(await page.textContent("[data-testid=note-editor] .ProseMirror")).toContain("click me");
    expect(await harmful(page, "[data-testid=note-editor]")).toEqual([]);
    await page.locator("[data-testid=note-editor] .ProseMirror").getByText("click me").click();

    // The print frame, held by the page until its print dialog ends. The dialog opens a moment after
    // the choice, and while it is open chromium drops the input sent to the page, as a modal dialog
    // does: the next export waits for it to open and end. Chromium without a display shows none and
    // never tells its end, so the test closes it with what WebKitGTK sends then, the top window's
    // afterprint; the frame's removal is the page's own sign that its print is over.
    await exportAs(page, "Export PDF");
    await page.waitForFunction(() => window.__printed.length === 1 && window.__printDialogs === 1);
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    await page.waitForSelector("[data-testid=print-frame]", { state: "detached" });
    const { sandbox, html: printed } = JSON.parse(await page.evaluate(() => window.__printed[0])) as { sandbox: string; html: string };
    expect(sandbox).toBe("allow-same-origin allow-modals");
    expect(printed).toContain("Last line");
    expect(printed).toContain("Hostile &lt;b&gt;note&lt;/b&gt;");
    expect(harmfulText(printed)).toEqual([]);

    // The clipboard, in each format, and the mail link.
    await exportAs(page, "Copy text");
    await page.waitForFunction(() => window.__copied.length === 1);
    await exportAs(page, "Copy Markdown");
    await page.waitForFunction(() => window.__copied.length === 2);
    await exportAs(page, "Send by email");
    await page.waitForFunction(() => window.__dorvCalls.some((c) => c.command === "open_external"));
    const [text, markdown] = await page.evaluate(() => window.__copied);
    const mail = await page.evaluate(() => decodeURIComponent(String(window.__dorvCalls.find((c) => c.command === "open_external")?.args.url)));
    expect(text.split("\n")).toEqual(["Plain words", "click me", "Last line"]);
    expect(markdown).toContain("Last line");
    expect(mail).toContain("Last line");
    for (const out of [text, markdown, mail]) expect(harmfulText(out)).toEqual([]);

    expect(await page.evaluate(() => window.__pwned ?? [])).toEqual([]);
    expect(await page.evaluate(() => window.__dorvCalls.filter((c) => c.command === "open_external").length)).toBe(1);
  }, 30_000);
});
