import DOMPurify from "dompurify";

// The inline styles the note editor itself writes (text colour, highlight, alignment, table and column
// widths), each with the values it writes. Every other property, and any value that could load or run
// something (url(), expression(), escapes), is dropped, so the editor gets back what it saved.
const COLOUR = /^(#[0-9a-f]{3,8}|(rgb|rgba|hsl|hsla)\(\s*[-0-9.%,\s/]+\)|[a-z]{3,20})$/i;
const LENGTH = /^\d{1,5}(\.\d{1,4})?px$/;
const ALLOWED: Record<string, (value: string) => boolean> = {
  color: (v) => COLOUR.test(v),
  "background-color": (v) => COLOUR.test(v),
  "text-align": (v) => ["left", "center", "right", "justify"].includes(v),
  width: (v) => LENGTH.test(v),
  "min-width": (v) => LENGTH.test(v),
};

// The style as it was when every declaration passes (the stored text stays byte for byte), else the ones that do.
export function cleanStyle(style: string): string {
  const kept: string[] = [];
  let dropped = false;
  for (const part of style.split(";")) {
    const at = part.indexOf(":");
    if (at < 0) {
      dropped ||= part.trim() !== "";
      continue;
    }
    const name = part.slice(0, at).trim().toLowerCase();
    const value = part.slice(at + 1).trim();
    const check = ALLOWED[name];
    if (check && check(value)) kept.push(`${name}: ${value}`);
    else dropped = true;
  }
  return dropped ? kept.join("; ") : style;
}

// An instance of our own: the hook must not change how other pages' HTML is cleaned.
const purifier = DOMPurify(window);
purifier.addHook("uponSanitizeAttribute", (_node, data) => {
  if (data.attrName !== "style") return;
  const style = cleanStyle(data.attrValue);
  if (style) data.attrValue = style;
  else data.keepAttr = false;
});

// Stored note HTML is never trusted: it is sanitised, with no scripts, style sheets, forms or frames.
export function sanitizeNoteHtml(html: string): string {
  return purifier.sanitize(html, { FORBID_TAGS: ["style", "form", "input", "button", "iframe", "object", "embed"], ADD_ATTR: ["colwidth"] });
}
