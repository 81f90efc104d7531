// @vitest-environment jsdom
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as probe from "./libraryProbe";
import { faultsOf, type LibraryReport } from "./expectations";

// jsdom lays nothing out: boxes are read from the inline styles the checks set, the viewport is the
// window's size, and the observers and pointer capture that Radix calls are stubbed.
beforeAll(() => {
  const px = (v: string) => parseFloat(v) || 0;
  Element.prototype.getBoundingClientRect = function (this: HTMLElement) {
    const s = this.style ?? {};
    const x = px(s.left), y = px(s.top), width = px(s.width), height = px(s.height);
    return { x, y, left: x, top: y, width, height, right: x + width, bottom: y + height, toJSON() {} } as DOMRect;
  };
  for (const [name, side] of [["offsetWidth", "width"], ["offsetHeight", "height"]] as const)
    Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get() { return px(this.style[side]); } });
  Object.defineProperty(document.documentElement, "clientWidth", { configurable: true, get: () => window.innerWidth });
  Object.defineProperty(document.documentElement, "clientHeight", { configurable: true, get: () => window.innerHeight });
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
  Element.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});

afterAll(() => probe.dispose());

describe("page-content libraries on Preact in jsdom", () => {
  it("hold to the facts every engine holds them to", { timeout: 30_000 }, async () => {
    const at = probe.mountEditor();
    expect(at).toEqual({ x: expect.any(Number), y: expect.any(Number) });
    probe.typeIntoEditor("hello");
    const report: LibraryReport = {
      markdown: await probe.checkMarkdown(),
      response: await probe.checkResponse(),
      purify: probe.checkPurify(),
      turndown: probe.checkTurndown(),
      marked: probe.checkMarked(),
      editor: probe.editorHtml(),
      floating: await probe.checkFloating(),
      radix: await probe.checkRadix({ select: false }),
    };
    // Radix's select does not open in jsdom (and its attempt throws outside the test there), and
    // jsdom loads no style sheets; chromium and the program's web view hold both.
    expect(faultsOf(report, ["radix.select", "radix.modeChoice", "response.codeBackground"]), JSON.stringify(report, null, 1)).toEqual([]);
  });
});
