// A long text still streaming in is shown block by block, so that each update parses only the
// blocks that changed (the last one, mostly) rather than the whole text again. Only a split that
// cannot change how the text reads is made; a text read whole (a stored message) is shown whole.

/** A fence line: its indentation, its marker and what follows the marker. */
const FENCE = /^( {0,3})(`{3,}|~{3,})(.*)$/;
const LIST_ITEM = /^ {0,3}([-*+]|\d{1,9}[.)])(\s|$)/;
/** Definitions (links, footnotes) may be used by any block: such a text is never split. */
const DEFINITION = /^ {0,3}\[[^\]]+\]:/m;
/** A raw HTML block of the kinds that may hold blank lines. */
const HTML_BLOCK = /^ {0,3}<(pre|script|style|textarea|!--|\?|![A-Za-z]|!\[CDATA\[)/im;

/**
 * The text's blocks: cut at blank lines outside fenced code, where the next line starts a new
 * paragraph at the margin (not an indented continuation, not another list item). The blocks joined
 * again give the text back exactly.
 */
export function splitMarkdownBlocks(text: string): string[] {
  if (DEFINITION.test(text) || HTML_BLOCK.test(text)) return [text];
  const blocks: string[] = [];
  let fence: string | null = null;
  let fenceIndent = 0;
  let previousBlank = false;
  let blockStart = 0;
  let offset = 0;
  for (const line of text.split("\n")) {
    const blank = line.trim() === "";
    const margin = !blank && !/^\s/.test(line) && !LIST_ITEM.test(line);
    if (fence === null && previousBlank && margin && offset > blockStart) {
      blocks.push(text.slice(blockStart, offset));
      blockStart = offset;
    }
    const found = FENCE.exec(line);
    const marker = found?.[2];
    if (fence === null) {
      // A backtick fence's info text holds no backtick: "``` `a` ```" is inline code, not a fence.
      if (found && marker !== undefined && !(marker.startsWith("`") && found[3]!.includes("`"))) {
        fence = marker;
        fenceIndent = found[1]!.length;
      }
    } else if (!blank && fenceIndent > 0 && /^ */.exec(line)![0].length < fenceIndent) {
      // An indented fence may belong to a list item that this line ends, closing the code with it:
      // where the code ends is no longer plain, so the rest is not split.
      break;
    } else if (
      marker !== undefined &&
      marker.startsWith(fence[0]!) &&
      marker.length >= fence.length &&
      line.trim() === marker
    ) {
      fence = null;
    }
    previousBlank = blank && fence === null;
    offset += line.length + 1;
  }
  blocks.push(text.slice(blockStart));
  return blocks;
}
