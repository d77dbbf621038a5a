// Stored prompts into the rich-text engine's JSON document form, and stored descriptions into
// plain text. A prompt may be stored as HTML (with mention spans), as an engine document, as the
// older list-of-blocks form, or as plain text; every form opens, none is rejected. Kept in ui/core
// because the editor and the document template screens both read stored prompts, and subsystems
// never import each other.

export type PromptMark = { type: "bold" } | { type: "italic" };

export interface PromptText {
  type: "text";
  text: string;
  marks?: PromptMark[];
}

export interface PromptMention {
  type: "mention";
  attrs: { id: string; label: string };
}

export type PromptInline = PromptText | PromptMention;

export interface PromptBlock {
  type: "paragraph" | "heading";
  attrs?: { level: number };
  content?: PromptInline[];
}

export interface PromptDocument {
  type: "doc";
  content: PromptBlock[];
}

const paragraph = (content: PromptInline[] = []): PromptBlock =>
  content.length > 0 ? { type: "paragraph", content } : { type: "paragraph" };

const emptyDocument = (): PromptDocument => ({ type: "doc", content: [paragraph()] });

// ---- HTML ----

/** Every text item gets exactly these marks: of two nested marks only the outer one stays. */
const withMarks = (items: PromptInline[], mark: PromptMark): PromptInline[] =>
  items.map((item) => (item.type === "text" ? { type: "text", text: item.text, marks: [mark] } : item));

function inlineOf(node: Node): PromptInline[] {
  if (node.nodeType === Node.TEXT_NODE) {
    const text = node.textContent ?? "";
    return text === "" ? [] : [{ type: "text", text }];
  }
  if (node.nodeType !== Node.ELEMENT_NODE) return [];
  const element = node as Element;
  const tag = element.tagName.toLowerCase();
  if (tag === "span" && element.getAttribute("data-type") === "mention") {
    const id = element.getAttribute("data-id") ?? "";
    return [{ type: "mention", attrs: { id, label: element.getAttribute("data-label") ?? id } }];
  }
  const inner = childrenInline(element);
  if (tag === "strong" || tag === "b") return withMarks(inner, { type: "bold" });
  if (tag === "em" || tag === "i") return withMarks(inner, { type: "italic" });
  return inner;
}

const sameMarks = (a: PromptText, b: PromptText) => JSON.stringify(a.marks ?? []) === JSON.stringify(b.marks ?? []);

/** Neighbouring text items with the same marks are one item, as the engine keeps them. */
function merged(items: PromptInline[]): PromptInline[] {
  const out: PromptInline[] = [];
  for (const item of items) {
    const last = out.at(-1);
    if (item.type === "text" && last?.type === "text" && sameMarks(last, item))
      out[out.length - 1] = { ...last, text: last.text + item.text };
    else out.push(item);
  }
  return out;
}

function childrenInline(parent: ParentNode): PromptInline[] {
  return merged(Array.from(parent.childNodes).flatMap((child) => inlineOf(child)));
}

function fromHtml(html: string): PromptDocument {
  // A template's content is inert: nothing in it runs or loads.
  const template = document.createElement("template");
  template.innerHTML = html;
  const fragment = template.content;
  const blocks: PromptBlock[] = [];
  for (const element of Array.from(fragment.children)) {
    const tag = element.tagName.toLowerCase();
    const content = childrenInline(element);
    if (tag === "p") blocks.push(paragraph(content));
    else if (tag === "h3" || tag === "h4")
      // An empty heading has no content: the engine refuses empty text items.
      blocks.push(
        content.length > 0
          ? { type: "heading", attrs: { level: Number(tag[1]) }, content }
          : { type: "heading", attrs: { level: Number(tag[1]) } },
      );
    else if (content.length > 0) blocks.push(paragraph(content));
  }
  if (blocks.length === 0) {
    const loose = childrenInline(fragment);
    if (loose.length > 0) blocks.push(paragraph(loose));
  }
  return blocks.length > 0 ? { type: "doc", content: blocks } : emptyDocument();
}

// ---- the older list form ----

interface LegacyChild {
  type?: unknown;
  text?: unknown;
  value?: unknown;
}

function fromLegacy(list: unknown[]): PromptDocument {
  const blocks: PromptBlock[] = [];
  for (const block of list) {
    if (!block || typeof block !== "object" || (block as { type?: unknown }).type !== "paragraph") continue;
    const children = (block as { children?: unknown }).children;
    const content: PromptInline[] = [];
    for (const child of Array.isArray(children) ? (children as LegacyChild[]) : []) {
      if (!child || typeof child !== "object") continue;
      if (child.type === "mention" && typeof child.value === "string") {
        const id = child.value.replace(/^@@/, "").replace(/@@$/, "");
        content.push({ type: "mention", attrs: { id, label: id } });
      } else if ("text" in child && typeof child.text === "string" && child.text !== "") {
        content.push({ type: "text", text: child.text });
      }
    }
    blocks.push(paragraph(content));
  }
  return blocks.length > 0 ? { type: "doc", content: blocks } : emptyDocument();
}

// ---- stored prompt ----

/**
 * The engine document of a stored prompt. A value that is not text is taken to be an engine
 * document already and returned as it is.
 */
export function promtFromDb(stored: unknown): PromptDocument {
  if (typeof stored !== "string") return stored as PromptDocument;
  if (stored.trim() === "") return emptyDocument();
  if (stored.includes("<") && stored.includes(">")) return fromHtml(stored);
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return { type: "doc", content: [paragraph([{ type: "text", text: stored }])] };
  }
  if (Array.isArray(parsed)) return fromLegacy(parsed);
  if (parsed && typeof parsed === "object" && (parsed as { type?: unknown }).type === "doc")
    return parsed as PromptDocument;
  // Valid JSON of another kind (a bare number, say): kept as the text it was stored as.
  return { type: "doc", content: [paragraph([{ type: "text", text: stored }])] };
}

// ---- stored description ----

function flatten(items: unknown[]): string {
  let out = "";
  for (const item of items) {
    if (!item || typeof item !== "object") continue;
    const { text, children } = item as { text?: unknown; children?: unknown };
    if (typeof text === "string") out += text;
    else if (Array.isArray(children)) out += flatten(children);
  }
  return out;
}

/** The text of a stored description: text as it is, the older list form flattened to its text. */
export function promptPlainText(stored: unknown): string {
  if (typeof stored === "string") return stored;
  try {
    if (Array.isArray(stored)) return flatten(stored);
    if (stored !== null && typeof stored === "object") return JSON.stringify(stored);
    return String(stored);
  } catch {
    return String(stored);
  }
}
