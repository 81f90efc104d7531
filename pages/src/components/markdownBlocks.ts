// A streamed answer grows at its end only: cut into its top-level blocks, every block but the last
// is finished and need not be rendered again. A cut is made only where it cannot change what the
// markdown means: at a blank line outside a fence, before a line that starts at the margin and does
// not carry on a list. A text with reference definitions or footnotes stays whole, since those
// reach across blocks.

const FENCE = /^[^\S\n]*(`{3,}|~{3,})/;
const BLANK = /^\s*$/;
const LIST_ITEM = /^(?:[-*+]|\d{1,9}[.)])(?:\s|$)/;
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;

export function splitMarkdownBlocks(text: string): string[] {
  if (DEFINITION.test(text)) return [text];
  const lines = text.split("\n");
  const blocks: string[] = [];
  let current: string[] = [];
  // The last line of the current block that starts at the margin.
  let lastMarginLine = "";
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const opening = FENCE.exec(line);
    if (opening) {
      const fence = opening[1];
      const closing = new RegExp(`^[^\\S\\n]*${fence[0] === "`" ? "`" : "~"}{${fence.length},}[^\\S\\n]*$`);
      let j = i + 1;
      while (j < lines.length && !closing.test(lines[j])) j++;
      const end = Math.min(j, lines.length - 1);
      current.push(...lines.slice(i, end + 1));
      if (!/^\s/.test(line)) lastMarginLine = line;
      i = end + 1;
      continue;
    }
    if (!BLANK.test(line)) {
      current.push(line);
      if (!/^\s/.test(line)) lastMarginLine = line;
      i++;
      continue;
    }
    let next = i;
    while (next < lines.length && BLANK.test(lines[next])) next++;
    const following = lines[next];
    // Blank lines at the end of a text still streaming change nothing: leaving them out keeps the
    // block the same once the next one starts.
    if (following === undefined) break;
    const cut = current.length > 0 && !/^\s/.test(following) && !(LIST_ITEM.test(following) && LIST_ITEM.test(lastMarginLine));
    if (cut) {
      blocks.push(current.join("\n"));
      current = [];
      lastMarginLine = "";
      i = next;
    } else {
      current.push(...lines.slice(i, next));
      i = next;
    }
  }
  if (current.length > 0 || blocks.length === 0) blocks.push(current.join("\n"));
  return blocks;
}

// A tight list whose items can each be rendered alone and come out as they would in the whole list:
// an item is its start line at the margin and the lines that carry it on. Anything that could end
// the list or join two items (a blank line, an indentation between the margin and the item's
// content, a line that might open another block) keeps the block whole.
export interface ListBlock {
  ordered: boolean;
  start: number;
  items: string[];
}

const ITEM_START = /^(?:([-*+])|(\d{1,9})([.)]))( {1,4})(?=\S)/;
const THEMATIC_BREAK = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
// A line at the margin that is not an item of this list but could open a block of its own.
const MAY_OPEN_BLOCK = /^[-*+#>`~<|=_\d]/;
// An item's first content that is not a paragraph: a line at the margin after it ends the list
// instead of carrying the item on.
const BLOCK_CONTENT = /^(?:[#>~<|+]|`{3}|[-*_](?:\s|[-*_]\s)|\d{1,9}[.)](?:\s|$))/;

export function splitListItems(block: string): ListBlock | null {
  const lines = block.split("\n");
  const first = ITEM_START.exec(lines[0]);
  if (!first) return null;
  const ordered = first[2] !== undefined;
  const marker = ordered ? first[3] : first[1];
  const items: string[][] = [];
  let contentIndent = 0;
  // Whether a line at the margin may still carry the current item's paragraph on.
  let lazy = false;
  for (const line of lines) {
    if (BLANK.test(line) || line.includes("\t") || THEMATIC_BREAK.test(line)) return null;
    const start = ITEM_START.exec(line);
    if (start) {
      if ((start[2] !== undefined) !== ordered || (ordered ? start[3] : start[1]) !== marker) return null;
      items.push([line]);
      contentIndent = start[0].length;
      lazy = !BLOCK_CONTENT.test(line.slice(contentIndent));
      continue;
    }
    const indent = /^ */.exec(line)![0].length;
    if (indent === 0 ? !lazy || MAY_OPEN_BLOCK.test(line) : indent < contentIndent) return null;
    // After an indented line the item may hold a block of its own, which a margin line would end.
    if (indent > 0) lazy = false;
    items[items.length - 1].push(line);
  }
  return { ordered, start: ordered ? Number(first[2]) : 1, items: items.map((item) => item.join("\n")) };
}

// A paragraph of prose with at most bold words in it, which renders as its own text: a long
// paragraph is cut into runs of words that are drawn apart, so a growing one redraws only its end.
// Any other markup (a link, code, an emphasis that could pair across the runs, an address the
// renderer would link) keeps the block to the markdown renderer.
const PROSE = String.raw`\p{L}\p{N}\p{M} .,;:?'"’‘“”%+=#-`;
const BOLD = new RegExp(String.raw`\*\*[\p{L}\p{N}](?:[${PROSE}]*[\p{L}\p{N}])?\*\*`, "gu");
const PROSE_LINE = new RegExp(String.raw`^\p{L}[${PROSE}]*$`, "u");
const RUN_WORDS = 48;

export function splitProse(block: string): string[] | null {
  if (block.length < 400 || /www\.|\s\s/.test(block)) return null;
  for (const line of block.split("\n")) {
    const plain = line.replace(BOLD, "b");
    if (!PROSE_LINE.test(plain) || /\s$/.test(line)) return null;
  }
  const runs: string[] = [];
  let start = 0;
  let words = 0;
  for (let i = block.indexOf(" "); i !== -1; i = block.indexOf(" ", i + 1)) {
    if (++words < RUN_WORDS) continue;
    // A run never ends inside a bold word.
    if ((block.slice(start, i).match(/\*\*/g)?.length ?? 0) % 2 !== 0) continue;
    runs.push(block.slice(start, i + 1));
    start = i + 1;
    words = 0;
  }
  runs.push(block.slice(start));
  return runs;
}

// A run of prose as the renderer would draw it: its text, and its bold words as strong text.
export function proseParts(run: string): Array<{ bold: boolean; text: string }> {
  const parts: Array<{ bold: boolean; text: string }> = [];
  let at = 0;
  for (const m of run.matchAll(BOLD)) {
    if (m.index! > at) parts.push({ bold: false, text: run.slice(at, m.index) });
    parts.push({ bold: true, text: m[0].slice(2, -2) });
    at = m.index! + m[0].length;
  }
  if (at < run.length) parts.push({ bold: false, text: run.slice(at) });
  return parts;
}
