// Template extraction from real documents: the documents' outline (headings and paragraphs) is
// read from their text, headings become section titles, paragraphs the sections' prompts and the
// questions in them user input fields. The detail level chooses how deep headings still open a
// section; focus areas become key points of the sections that speak of them.

import { ExtractionError, extractText, htmlToText } from "./extract.js";
import { promptDoc, type Section } from "./templates.js";
import type { BoxServices } from "./services.js";

export interface OutlineBlock {
  kind: "heading" | "paragraph";
  /** 1 for the top level; paragraphs have 0. */
  level: number;
  text: string;
}

export interface Outline {
  name: string;
  blocks: OutlineBlock[];
}

export type ExtractionType = "minimal" | "standard" | "detailed";

export interface ExtractionPrefs {
  extractionType: ExtractionType;
  focusAreas?: string;
  specialInstructions?: string;
}

const MIME_EXTENSIONS: Record<string, string> = {
  "application/pdf": "pdf",
  "application/vnd.openxmlformats-officedocument.wordprocessingml.document": "docx",
  "application/msword": "doc",
  "application/vnd.ms-powerpoint": "ppt",
  "application/vnd.openxmlformats-officedocument.presentationml.presentation": "pptx",
  "text/plain": "txt",
  "text/markdown": "md",
  "text/html": "html",
  "image/png": "png",
  "image/jpeg": "jpg",
};

/** The bytes and kind of a data address ("data:<type>[;base64],<data>"). */
export function decodeDataUrl(url: string): { ext: string; data: Buffer } {
  const match = /^data:([^;,]*)((?:;[^;,]*)*),/.exec(url);
  if (!match) throw new ExtractionError("A document was not sent as a data: address");
  const mime = (match[1] ?? "").toLowerCase();
  const base64 = /;base64/i.test(match[2] ?? "");
  const payload = url.slice(match[0].length);
  const data = base64 ? Buffer.from(payload, "base64") : Buffer.from(decodeURIComponent(payload), "utf8");
  return { ext: MIME_EXTENSIONS[mime] ?? "", data };
}

const NUMBERED = /^(\d+(?:\.\d+)*)\.?\s+(\S.*)$/;

/** A line that reads as a heading in plain text: "2.1 Title", "# Title" or a short line in capitals. */
export function headingOfLine(line: string): { level: number; text: string } | null {
  const text = line.trim();
  if (text === "" || text.length > 100) return null;
  const hashes = /^(#{1,6})\s+(.+)$/.exec(text);
  if (hashes) return { level: hashes[1]!.length, text: hashes[2]!.trim() };
  if (/[.;,]$/.test(text)) return null;
  const numbered = NUMBERED.exec(text);
  if (numbered && numbered[2]!.length <= 80 && /\p{L}/u.test(numbered[2]!))
    return { level: numbered[1]!.split(".").length, text: numbered[2]!.trim() };
  const letters = text.replace(/[^\p{L}]/gu, "");
  if (
    letters.length >= 3 &&
    letters === letters.toUpperCase() &&
    letters !== letters.toLowerCase() &&
    text.length <= 80
  )
    return { level: 1, text };
  return null;
}

/** Plain text into blocks: heading lines, and paragraphs made of the lines between blank lines or sentence ends. */
export function outlineOfText(text: string): OutlineBlock[] {
  const blocks: OutlineBlock[] = [];
  let paragraph: string[] = [];
  const close = () => {
    const joined = paragraph.join(" ").replace(/\s+/g, " ").trim();
    if (joined) blocks.push({ kind: "paragraph", level: 0, text: joined });
    paragraph = [];
  };
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === "") {
      close();
      continue;
    }
    const heading = headingOfLine(line);
    if (heading) {
      close();
      blocks.push({ kind: "heading", level: heading.level, text: heading.text });
      continue;
    }
    paragraph.push(line);
    if (/[.!?:]$/.test(line)) close();
  }
  close();
  return blocks;
}

/** HTML (as mammoth writes it) into blocks: h1–h6 are headings, p and li paragraphs. */
export function outlineOfHtml(html: string): OutlineBlock[] {
  const blocks: OutlineBlock[] = [];
  for (const m of html.matchAll(/<(h[1-6]|p|li)\b[^>]*>([\s\S]*?)<\/\1>/gi)) {
    const tag = m[1]!.toLowerCase();
    const text = htmlToText(m[2]!).replace(/\s+/g, " ").trim();
    if (!text) continue;
    if (tag.startsWith("h")) blocks.push({ kind: "heading", level: Number(tag[1]), text });
    else blocks.push({ kind: "paragraph", level: 0, text });
  }
  return blocks;
}

/** The outline of one sent document. */
export async function outlineOfDocument(url: string, index: number): Promise<Outline> {
  const { ext, data } = decodeDataUrl(url);
  const name = `Documento ${index + 1}`;
  if (ext === "docx") {
    const mammoth = await import("mammoth");
    let html: string;
    try {
      html = (await mammoth.convertToHtml({ buffer: data })).value;
    } catch {
      throw new ExtractionError(
        "The Word document cannot be read: it is damaged or not a .docx file. Save it again as .docx and send it",
      );
    }
    const blocks = outlineOfHtml(html);
    // A document written without heading styles: its headings are found in the text itself.
    const structured = blocks.some((b) => b.kind === "heading")
      ? blocks
      : outlineOfText(blocks.map((b) => b.text).join("\n"));
    return { name, blocks: structured };
  }
  if (ext === "pdf" || ext === "txt" || ext === "md" || ext === "html") {
    const { pages } = await extractText(`document.${ext}`, data);
    return { name, blocks: outlineOfText(pages.join("\n")) };
  }
  const kind = ext ? `.${ext} files` : "this kind of file";
  throw new ExtractionError(
    `The box cannot read the text of ${kind} for an extraction: send the document as PDF or Word (.docx)`,
  );
}

const MAX_CONTENT_SECTIONS = 150;
const CUTOFF: Record<ExtractionType, number> = { minimal: 1, standard: 2, detailed: 6 };

interface Draft {
  name: string;
  paragraphs: { heading: boolean; text: string }[];
  questions: string[];
}

const isQuestion = (text: string): boolean => text.endsWith("?");

/** A length limit near the source section's own length, in hundreds, from 100 to 10000. */
export function lengthFor(chars: number): number {
  if (chars <= 0) return 1000;
  return Math.min(10_000, Math.max(100, Math.ceil(chars / 100) * 100));
}

function promptJson(title: string | null, paragraphs: Draft["paragraphs"], lead: string): string {
  const content: unknown[] = [];
  content.push({ type: "paragraph", content: [{ type: "text", text: title ? `${lead} "${title}".` : lead }] });
  for (const p of paragraphs)
    content.push(
      p.heading
        ? { type: "heading", attrs: { level: 4 }, content: [{ type: "text", text: p.text }] }
        : { type: "paragraph", content: [{ type: "text", text: p.text }] },
    );
  return JSON.stringify({ type: "doc", content });
}

/** The sections written from the documents' outlines: a guidelines section, then the content sections. */
export function sectionsFromOutlines(
  s: BoxServices,
  templateId: string,
  outlines: readonly Outline[],
  prefs: ExtractionPrefs,
): Section[] {
  const now = s.clock.now();
  const iso = new Date(now).toISOString();
  const field = (name: string) => ({ id: s.ids.next(), time: iso, name });
  const focus = (prefs.focusAreas ?? "")
    .split(/[,;\n]/)
    .map((t) => t.trim())
    .filter(Boolean);

  let title = "";
  const preamble: Draft = { name: "", paragraphs: [], questions: [] };
  const drafts: Draft[] = [];
  for (const outline of outlines) {
    const blocks = [...outline.blocks];
    const headings = blocks.filter((b) => b.kind === "heading");
    // A single heading above all the others is the document's title.
    const first = headings[0];
    if (first && blocks[0] === first && headings.filter((h) => h.level <= first.level).length === 1) {
      blocks.shift();
      title ||= first.text;
    }
    title ||= outline.name;
    const levels = [...new Set(blocks.filter((b) => b.kind === "heading").map((b) => b.level))].sort((a, b) => a - b);
    const cutoff = levels[Math.min(levels.length, CUTOFF[prefs.extractionType]) - 1] ?? 0;
    let current: Draft | null = null;
    for (const block of blocks) {
      if (block.kind === "heading" && block.level <= cutoff) {
        current = { name: block.text, paragraphs: [], questions: [] };
        drafts.push(current);
        continue;
      }
      const target = current ?? (drafts.length === 0 ? preamble : drafts.at(-1)!);
      if (block.kind === "heading") target.paragraphs.push({ heading: true, text: block.text });
      else if (isQuestion(block.text)) target.questions.push(block.text);
      else target.paragraphs.push({ heading: false, text: block.text });
    }
  }
  if (drafts.length === 0 && preamble.paragraphs.length === 0 && preamble.questions.length === 0)
    throw new ExtractionError("The documents hold no text to build sections from");
  // Without headings the whole text is one section.
  if (drafts.length === 0) {
    drafts.push({ name: title, paragraphs: preamble.paragraphs, questions: [] });
    preamble.paragraphs = [];
  }

  const content = drafts.slice(0, MAX_CONTENT_SECTIONS).map((draft, i): Section => {
    const text = draft.paragraphs.map((p) => p.text).join("\n");
    const haystack = `${draft.name}\n${text}`.toLowerCase();
    return {
      id: s.ids.next(),
      position: i + 1,
      documentTemplateId: templateId,
      modelId: null,
      name: draft.name,
      top: false,
      time: now + i + 1,
      maxCaracter: lengthFor(text.length),
      prompt: promptJson(draft.name, draft.paragraphs, "Scrivi la sezione"),
      integration: draft.questions.map(field),
      argumentation: focus.filter((f) => haystack.includes(f.toLowerCase())).map(field),
    };
  });
  const unplaced = focus.filter((f) => !content.some((c) => c.argumentation.some((a) => a.name === f)));
  const lead = `Scrivi un documento con la stessa struttura e lo stesso tono ${outlines.length > 1 ? `dei ${outlines.length} documenti` : "del documento"} di partenza.`;
  const guidelinesParagraphs = [...preamble.paragraphs];
  if (prefs.specialInstructions?.trim())
    guidelinesParagraphs.push({ heading: false, text: prefs.specialInstructions.trim() });
  const guidelines: Section = {
    id: s.ids.next(),
    position: 0,
    documentTemplateId: templateId,
    modelId: null,
    name: title,
    top: true,
    time: new Date(now),
    maxCaracter: 1000,
    prompt: guidelinesParagraphs.length > 0 ? promptJson(null, guidelinesParagraphs, lead) : promptDoc(lead),
    integration: preamble.questions.map(field),
    argumentation: unplaced.map(field),
  };
  return [guidelines, ...content];
}
