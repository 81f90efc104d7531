import { describe, expect, it } from "vitest";
import type { LibraryProbe } from "../src/lib/probe/expectations";
import { browserForSuite } from "./browser";

declare const window: Window & {
  __dorvProbe: () => Promise<LibraryProbe>;
  __dorvCalls: Array<{ command: string; args: unknown }>;
  __probePwned?: boolean;
};


const suite = browserForSuite();

describe("the markdown view of AI texts in chromium", () => {
  it("opens only web links, through the back end, and renders no raw HTML or remote image", async () => {
    const page = await suite.browser.open("listen", "#/listen");
    const problems: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "error" || m.type() === "warning") problems.push(m.text());
    });
    page.on("pageerror", (e) => problems.push(e.message));
    const fetched: string[] = [];
    page.on("request", (r) => fetched.push(new URL(r.url()).pathname));
    let navigations = 0;
    page.on("framenavigated", () => navigations++);
    const popups: unknown[] = [];
    page.context().on("page", (p) => popups.push(p));

    // The remote addresses are the page's own origin, which the policy allows: only the view can keep
    // them from being fetched.
    const own = suite.server.url;
    const answer = [
      "```ts",
      "const answer: number = 42;",
      "```",
      "",
      `<img src="${own}/raw-image.png" onerror="window.__probePwned = true"><script>window.__probePwned = true</script>`,
      "",
      `<iframe src="${own}/raw-frame"></iframe>`,
      "",
      `![remote picture](${own}/remote-image.png)`,
      "",
      "[web](https://example.com/page) [js](javascript:window.__probePwned=true) [app](dorv://auth?token=t) [disk](file:///etc/passwd) [rel](/elsewhere)",
    ].join("\n");
    await page.evaluate(async (text) => (await window.__dorvProbe()).mountResponse(text), answer);
    const view = page.locator("[data-probe=response]");

    for (const name of ["js", "app", "disk", "rel", "web"]) await view.locator("a", { hasText: new RegExp(`^${name}$`) }).click();
    // A click that navigated would have done so by the time a later script runs in the page.
    const state = await page.evaluate(() => ({
      opened: window.__dorvCalls.filter((c) => c.command === "open_external").map((c) => c.args),
      pwned: window.__probePwned === true,
      location: location.pathname + location.search + location.hash,
    }));
    expect(state).toEqual({ opened: [{ url: "https://example.com/page" }], pwned: false, location: "/?label=listen#/listen" });
    expect([navigations, popups.length]).toEqual([0, 0]);

    expect(await view.locator("img, script, iframe, [onerror]").count()).toBe(0);
    expect(await view.locator(".response-image-alt").textContent()).toBe("remote picture");
    expect(fetched.filter((p) => /raw-|remote-/.test(p))).toEqual([]);

    const code = view.locator("pre code");
    expect(await code.getAttribute("class")).toBe("hljs language-ts");
    expect(await code.locator(".hljs-keyword").first().textContent()).toBe("const");
    // The code theme's style sheet loaded under the policy with the view.
    expect(await code.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgb(40, 41, 54)");

    expect(problems).toEqual([]);
    await page.close();
  });
});
