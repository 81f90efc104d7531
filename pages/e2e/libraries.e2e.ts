import { describe, expect, it } from "vitest";
import { faultsOf, type LibraryProbe, type LibraryReport } from "../src/lib/probe/expectations";
import { browserForSuite } from "./browser";

declare const window: Window & { __dorvProbe: () => Promise<LibraryProbe> };


const suite = browserForSuite();

describe("page-content libraries in chromium", () => {
  it("run on the page's Preact under the back end's policy, the editor taking real keys", async () => {
    const page = await suite.browser.open("notes", "#/notes");
    const problems: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "error") problems.push(m.text());
    });
    page.on("pageerror", (e) => problems.push(e.message));

    const caret = await page.evaluate(async () => (await window.__dorvProbe()).mountEditor());
    await page.mouse.click(caret.x, caret.y);
    await page.keyboard.press("End");
    await page.keyboard.type("hello");
    const report: LibraryReport = await page.evaluate(async () => {
      const probe = await window.__dorvProbe();
      return {
        markdown: await probe.checkMarkdown(),
        response: await probe.checkResponse(),
        purify: probe.checkPurify(),
        turndown: probe.checkTurndown(),
        marked: probe.checkMarked(),
        editor: probe.editorHtml(),
        floating: await probe.checkFloating(),
        radix: await probe.checkRadix(),
      };
    });
    expect(faultsOf(report), JSON.stringify(report, null, 1)).toEqual([]);
    // The sanitiser parses the dirty markup in a document of its own, which takes the page's policy:
    // the engine reports the handlers it refused there. Nothing else may reach the console.
    expect(problems.filter((p) => !/^Executing inline event handler violates .* The action has been blocked\.$/.test(p))).toEqual([]);
    await page.close();
  });
});
