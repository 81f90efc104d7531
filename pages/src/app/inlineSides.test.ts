import { describe, expect, it } from "vitest";

// Inline styles follow the page's direction as the style sheets do: a left or right in a style
// object or a style text turns the wrong way in Persian. The built style sheets have their own check
// in the browser tests; this one reads the sources, where inline styles are written.
const sources = import.meta.glob<string>(["../**/*.{ts,tsx}", "!../**/*.test.{ts,tsx}", "!../i18n/locales/*"], { query: "?raw", import: "default", eager: true });

// Where a physical side is the point, with the reason.
const kept: Record<string, string> = {
  // Floating UI's coordinates of a placed hint are screen-space, whatever the direction.
  "../components/Tooltip.tsx": "placed by coordinates",
  // The library checks place a fixed test rectangle by coordinates.
  "../lib/probe/libraryProbe.tsx": "placed by coordinates",
};

const patterns = [
  // style objects: { left: …, marginRight: …, textAlign: "left" }
  /\b(left|right|marginLeft|marginRight|paddingLeft|paddingRight|borderLeft\w*|borderRight\w*|border(?:Top|Bottom)(?:Left|Right)Radius)\s*:\s*[^,}\n]+/g,
  /\b(textAlign|float|clear)\s*:\s*["'](left|right)["']/g,
  // style texts: "…;right:0;…"
  /["'`][^"'`\n]*(?:^|[;"'`\s])(left|right|margin-left|margin-right|padding-left|padding-right|border-left|border-right)\s*:[^"'`\n]*["'`]/g,
];

// The lines of inline styles that name a physical side.
function physicalSides(text: string): string[] {
  return text
    .split("\n")
    .filter((line) => !/^\s*(\/\/|\*)/.test(line) && /style|cssText/.test(line) && patterns.some((p) => new RegExp(p.source).test(line)))
    .map((line) => line.trim());
}

describe("inline styles", () => {
  it("name no physical side outside the kept places", () => {
    const found = Object.entries(sources)
      .filter(([file]) => !(file in kept))
      .flatMap(([file, text]) => physicalSides(text).map((s) => `${file}: ${s}`));
    expect(found).toEqual([]);
  });

  it("the check sees what it looks for", () => {
    expect(physicalSides('<span style={{ left: `${x}%` }} />')).toHaveLength(1);
    expect(physicalSides('<div style={{ textAlign: "right" }} />')).toHaveLength(1);
    expect(physicalSides('frame.style.cssText = "position:fixed;right:0;bottom:0";')).toHaveLength(1);
    expect(physicalSides('<span style={{ insetInlineStart: 4, marginInlineEnd: 2, textAlign: "start" }} />')).toEqual([]);
    expect(physicalSides("const zones = { bar: false, right: true };")).toEqual([]);
  });
});
