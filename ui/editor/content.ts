// What a stored document opens with: its `data` when there is any, else the template's starting
// text; each read as HTML when it looks like HTML, otherwise converted from Markdown (plain text
// comes out as one paragraph per line).

import type { EditorDocument } from "@/core/api/procedures/records";
import { convertMarkdownToHtml } from "./markdown";

export const LOAD_ERROR_HTML = "<p>Errore nel caricamento del documento</p>";

export type ContentKind = "html" | "markdown" | "plain";

const TAG_SHAPED = /<[^>]+>/;
const MARKDOWN_LINE =
  /^(?:#{1,6}[ \t]|[ \t]{0,3}(?:`{3}|~{3})|[ \t]*[*-][ \t]+\S|[ \t]*\d{1,9}[.)][ \t]+\S|[ \t]{0,3}>|[ \t]{0,3}(?:-[ \t]*){3,}$)/m;
const MARKDOWN_INLINE =
  /`[^`\n]+`|\*\*\S[\s\S]*?\*\*|__\S[\s\S]*?__|~~\S[\s\S]*?~~|!?\[[^\]]*\]\([^)\s]+\)|\*\S[^*\n]*\*|\b_\S[^_\n]*_\b/;

/** HTML when, trimmed, it starts with "<" or holds anything shaped like a tag. */
export function isHtmlText(text: string): boolean {
  return text.trim().startsWith("<") || TAG_SHAPED.test(text);
}

/** How a stored text is read: as HTML, or through the Markdown converter (Markdown or plain text). */
export function contentKind(text: string): ContentKind {
  if (isHtmlText(text)) return "html";
  return MARKDOWN_LINE.test(text) || MARKDOWN_INLINE.test(text) ? "markdown" : "plain";
}

function asText(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  return JSON.stringify(value) ?? "";
}

function toHtml(text: string): string {
  return isHtmlText(text) ? text : convertMarkdownToHtml(text);
}

/** The HTML the editor opens a document with ("" for an empty document). */
export function initialHtml(doc: Pick<EditorDocument, "data" | "templateContent">): string {
  try {
    const data = asText(doc.data);
    if (data !== "") return toHtml(data);
    const template = asText(doc.templateContent);
    if (template !== "") return toHtml(template);
    return "";
  } catch {
    return LOAD_ERROR_HTML;
  }
}
