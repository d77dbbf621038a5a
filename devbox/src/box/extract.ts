import { unzipSync } from "fflate";

/** Text that a user can act on: why a file could not be read and what to do about it. */
export class ExtractionError extends Error {}

export interface Extracted {
  /** The text page by page (PDF pages; other documents cut into pages of about PAGE_CHARS). */
  pages: string[];
}

const PAGE_CHARS = 3000;

/** Kinds of file whose text the box reads; any other file is stored and listed, and its processing fails. */
export function isTextual(name: string): boolean {
  return /\.(pdf|docx|xlsx|pptx|txt|md|markdown|html?|xml|csv|json)$/i.test(name);
}

const IMAGE = /^(png|jpe?g|gif|webp|bmp|tiff?|heic|svg)$/;

/** Why the box reads no text from a file of this kind, naming the kind, and what the user can do instead. */
export function unreadableReason(ext: string): string {
  switch (ext) {
    case "doc":
      return "Word 97-2003 documents (.doc) cannot be read by the box: save the file as .docx or PDF and upload it again";
    case "ppt":
      return "PowerPoint 97-2003 presentations (.ppt) cannot be read by the box: save the file as .pptx or PDF and upload it again";
    case "xls":
      return "Excel 97-2003 workbooks (.xls) cannot be read by the box: save the file as .xlsx or CSV and upload it again";
    case "":
      return "The box cannot read the text of a file without an extension: upload it as PDF, Word (.docx) or plain text";
  }
  if (IMAGE.test(ext))
    return `Pictures (.${ext}) hold no text the box can read: upload the document they come from as PDF or Word instead`;
  return `The box cannot read the text of .${ext} files: upload the content as PDF, Word (.docx) or plain text`;
}

/**
 * Reads the text of a document: PDF (pdf.js), DOCX (mammoth), XLSX and PPTX (their XML parts),
 * HTML, and plain text or Markdown. Any other kind fails with the reason, so nothing is ever
 * reported processed without text in the index.
 */
export async function extractText(name: string, data: Buffer): Promise<Extracted> {
  if (data.length === 0) throw new ExtractionError("The file is empty: upload it again with its content");
  const ext = name.includes(".") ? name.slice(name.lastIndexOf(".") + 1).toLowerCase() : "";
  if (!isTextual(name)) throw new ExtractionError(unreadableReason(ext));
  let pages: string[];
  if (ext === "pdf") pages = await pdfPages(data);
  else if (ext === "docx") pages = paginate(await docxText(data));
  else if (ext === "xlsx") pages = officePages(data, "xlsx").flatMap(paginate);
  else if (ext === "pptx") pages = officePages(data, "pptx");
  else if (ext === "html" || ext === "htm" || ext === "xml") pages = paginate(htmlToText(decodeText(data)));
  else pages = paginate(decodeText(data));
  if (pages.every((p) => p.trim() === "")) {
    throw new ExtractionError(
      ext === "pdf"
        ? "The PDF holds no text (it may be a scan): export it with its text layer, or run text recognition on it, and upload it again"
        : "The file holds no readable text: check that it is not empty and upload it again",
    );
  }
  return { pages };
}

async function pdfPages(data: Buffer): Promise<string[]> {
  // The legacy build is the one meant for Node; it parses in this process (no worker thread).
  const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
  let pdf;
  try {
    pdf = await pdfjs.getDocument({
      data: new Uint8Array(data),
      isEvalSupported: false,
      useSystemFonts: false,
      verbosity: 0,
    }).promise;
  } catch (err) {
    const reason =
      err instanceof Error && err.name === "PasswordException"
        ? "it is protected by a password"
        : "it is damaged or not a PDF";
    throw new ExtractionError(`The PDF cannot be read: ${reason}. Save or export it again and upload the new copy`);
  }
  try {
    const pages: string[] = [];
    for (let n = 1; n <= pdf.numPages; n++) {
      const page = await pdf.getPage(n);
      const content = await page.getTextContent();
      const text = content.items
        .map((item) => ("str" in item ? `${item.str}${item.hasEOL ? "\n" : " "}` : ""))
        .join("");
      pages.push(text.replace(/[ \t]+/g, " ").trim());
      page.cleanup();
    }
    return pages;
  } catch {
    throw new ExtractionError(
      "The PDF cannot be read: some of its pages are damaged. Save or export it again and upload the new copy",
    );
  } finally {
    await pdf.destroy();
  }
}

async function docxText(data: Buffer): Promise<string> {
  const mammoth = await import("mammoth");
  try {
    const { value } = await mammoth.extractRawText({ buffer: data });
    return value;
  } catch {
    throw new ExtractionError(
      "The Word document cannot be read: it is damaged or not a .docx file. Save it again as .docx and upload it",
    );
  }
}

/** The unpacked size the box accepts from an Office file, against archives that expand without end. */
const MAX_UNPACKED_BYTES = 200 * 1024 * 1024;

const OFFICE = {
  xlsx: {
    parts: /^xl\/(sharedStrings\.xml|worksheets\/sheet\d+\.xml)$/,
    damaged:
      "The Excel workbook cannot be read: it is damaged or not a .xlsx file. Save it again as .xlsx and upload it",
  },
  pptx: {
    parts: /^ppt\/slides\/slide\d+\.xml$/,
    damaged:
      "The PowerPoint presentation cannot be read: it is damaged or not a .pptx file. Save it again as .pptx and upload it",
  },
} as const;

const partNumber = (path: string): number => Number(/(\d+)\.xml$/.exec(path)?.[1] ?? 0);

/** The text of an Office Open XML workbook (one page per sheet) or presentation (one page per slide). */
function officePages(data: Buffer, kind: keyof typeof OFFICE): string[] {
  const { parts, damaged } = OFFICE[kind];
  let files: Record<string, Uint8Array>;
  try {
    let unpacked = 0;
    files = unzipSync(new Uint8Array(data), {
      filter: (file) => {
        if (!parts.test(file.name)) return false;
        unpacked += file.originalSize;
        if (unpacked > MAX_UNPACKED_BYTES) throw new Error("too large once unpacked");
        return true;
      },
    });
  } catch {
    throw new ExtractionError(damaged);
  }
  const text = (path: string): string => Buffer.from(files[path]!).toString("utf8");
  const ordered = (prefix: string): string[] =>
    Object.keys(files)
      .filter((path) => path.startsWith(prefix))
      .sort((a, b) => partNumber(a) - partNumber(b));
  if (kind === "pptx") {
    const slides = ordered("ppt/slides/");
    if (slides.length === 0) throw new ExtractionError(damaged);
    return slides.map((path) =>
      text(path)
        .split(/<\/a:p>/)
        .map((paragraph) => [...paragraph.matchAll(/<a:t>([^<]*)<\/a:t>/g)].map((m) => decodeEntities(m[1]!)).join(""))
        .filter((line) => line.trim() !== "")
        .join("\n"),
    );
  }
  const sheets = ordered("xl/worksheets/");
  if (sheets.length === 0) throw new ExtractionError(damaged);
  const shared = files["xl/sharedStrings.xml"]
    ? [...text("xl/sharedStrings.xml").matchAll(/<si>([\s\S]*?)<\/si>/g)].map((si) =>
        [...si[1]!.matchAll(/<t(?:\s[^>]*)?>([^<]*)<\/t>/g)].map((t) => decodeEntities(t[1]!)).join(""),
      )
    : [];
  return sheets.map((path) =>
    [...text(path).matchAll(/<row\b[^>]*>([\s\S]*?)<\/row>/g)]
      .map((row) =>
        [...row[1]!.matchAll(/<c\b([^>]*?)(?:\/>|>([\s\S]*?)<\/c>)/g)]
          .map(([, attrs, inner]) => {
            const type = /\st="([^"]*)"/.exec(attrs!)?.[1];
            if (type === "inlineStr")
              return [...(inner ?? "").matchAll(/<t(?:\s[^>]*)?>([^<]*)<\/t>/g)]
                .map((t) => decodeEntities(t[1]!))
                .join("");
            const value = /<v>([^<]*)<\/v>/.exec(inner ?? "")?.[1] ?? "";
            return type === "s" ? (shared[Number(value)] ?? "") : decodeEntities(value);
          })
          .filter((cell) => cell.trim() !== "")
          .join("\t"),
      )
      .filter((line) => line !== "")
      .join("\n"),
  );
}

function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
    if (name.startsWith("#")) {
      const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return Number.isFinite(code) && code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : " ";
    }
    return ENTITIES[name.toLowerCase()] ?? whole;
  });
}

function decodeText(data: Buffer): string {
  const text = data.toString("utf8");
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

const ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " " };

/** The visible text of an HTML page: scripts, styles and comments dropped, blocks on their own lines. */
export function htmlToText(html: string): string {
  return html
    .replace(/<!--[\s\S]*?-->/g, " ")
    .replace(/<(script|style|noscript|template)\b[\s\S]*?<\/\1\s*>/gi, " ")
    .replace(/<\/?(p|div|br|li|ul|ol|h[1-6]|tr|table|section|article|header|footer|blockquote|pre)\b[^>]*>/gi, "\n")
    .replace(/<[^>]*>/g, " ")
    .replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole) => decodeEntities(whole))
    .replace(/[ \t\r\f\v]+/g, " ")
    .replace(/ *\n[\n ]*/g, "\n")
    .trim();
}

/** Cuts a long text into pages at paragraph or line ends. */
function paginate(text: string): string[] {
  const pages: string[] = [];
  let rest = text.trim();
  while (rest.length > PAGE_CHARS) {
    let cut = rest.lastIndexOf("\n", PAGE_CHARS);
    if (cut < PAGE_CHARS / 2) cut = rest.lastIndexOf(" ", PAGE_CHARS);
    if (cut < PAGE_CHARS / 2) cut = PAGE_CHARS;
    pages.push(rest.slice(0, cut).trim());
    rest = rest.slice(cut).trim();
  }
  pages.push(rest);
  return pages;
}
