// What the prompt editor opens with, and the document shape it keeps: paragraphs and headings of
// levels 3 and 4, holding text (with inline marks) and mentions of user input fields.

export interface PromptNode {
  type: string;
  attrs?: Record<string, unknown>;
  content?: PromptNode[];
  marks?: { type: string; attrs?: Record<string, unknown> }[];
  text?: string;
}

export const INLINE_MARKS = new Set(["bold", "italic", "underline", "strike", "code"]);

const emptyDoc = (): PromptNode => ({ type: "doc", content: [{ type: "paragraph" }] });

const textDoc = (text: string): PromptNode => ({
  type: "doc",
  content: [text === "" ? { type: "paragraph" } : { type: "paragraph", content: [{ type: "text", text }] }],
});

const isNode = (value: unknown): value is PromptNode =>
  !!value && typeof value === "object" && !Array.isArray(value) && typeof (value as PromptNode).type === "string";

/**
 * The editor's initial value: a `doc` object as it is; JSON text of a `doc`; JSON text of a list
 * becomes an empty document; other JSON as parsed when it is a node, else its text; text that is
 * not JSON becomes one paragraph holding it.
 */
export function initialPromptDocument(value: unknown): PromptNode {
  if (isNode(value)) return keepAllowed(value.type === "doc" ? value : { type: "doc", content: [value] });
  if (typeof value !== "string") return emptyDoc();
  if (value.trim() === "") return emptyDoc();
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    return textDoc(value);
  }
  if (Array.isArray(parsed)) return emptyDoc();
  if (isNode(parsed)) return keepAllowed(parsed.type === "doc" ? parsed : { type: "doc", content: [parsed] });
  // A bare number, text or other value: shown as the text it was stored as.
  return textDoc(value);
}

function inline(nodes: readonly unknown[] | undefined): PromptNode[] {
  const out: PromptNode[] = [];
  for (const node of nodes ?? []) {
    if (!isNode(node)) continue;
    if (node.type === "text") {
      if (typeof node.text !== "string" || node.text === "") continue;
      const marks = (node.marks ?? []).filter((m) => m && INLINE_MARKS.has(m.type));
      out.push(marks.length > 0 ? { type: "text", text: node.text, marks } : { type: "text", text: node.text });
    } else if (node.type === "mention") {
      const id = typeof node.attrs?.id === "string" ? node.attrs.id : "";
      const label = typeof node.attrs?.label === "string" ? node.attrs.label : id;
      out.push({ type: "mention", attrs: { id, label } });
    } else if (node.type === "hardBreak") {
      out.push({ type: "text", text: " " });
    } else {
      out.push(...inline(node.content));
    }
  }
  return out;
}

function blocks(nodes: readonly unknown[] | undefined): PromptNode[] {
  const out: PromptNode[] = [];
  for (const node of nodes ?? []) {
    if (!isNode(node)) continue;
    if (node.type === "paragraph" || node.type === "heading") {
      const content = inline(node.content);
      const level = Number(node.attrs?.level);
      const block: PromptNode =
        node.type === "heading" ? { type: "heading", attrs: { level: level >= 4 ? 4 : 3 } } : { type: "paragraph" };
      if (content.length > 0) block.content = content;
      out.push(block);
    } else if (node.type === "text" || node.type === "mention") {
      out.push({ type: "paragraph", content: inline([node]) });
    } else {
      // Quotes, lists and the like: their paragraphs are kept, the wrapper is not.
      const inner = blocks(node.content);
      if (inner.length > 0) out.push(...inner);
      else {
        const content = inline(node.content);
        if (content.length > 0) out.push({ type: "paragraph", content });
      }
    }
  }
  return out;
}

/** The document with only what the prompt editor holds; never empty. */
export function keepAllowed(doc: PromptNode): PromptNode {
  const content = blocks(doc.content);
  return content.length > 0 ? { type: "doc", content } : emptyDoc();
}
