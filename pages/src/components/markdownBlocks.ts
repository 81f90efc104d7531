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
