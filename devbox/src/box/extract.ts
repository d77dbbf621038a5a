/** Text that a user can act on: why a file could not be read and what to do about it. */
export class ExtractionError extends Error {}

export interface Extracted {
  /** The text page by page (PDF pages; other documents cut into pages of about PAGE_CHARS). */
  pages: string[];
}

const PAGE_CHARS = 3000;

/** Kinds of file whose text the box reads; anything else is stored and listed but has no searchable text. */
export function isTextual(name: string): boolean {
  return /\.(pdf|docx|txt|md|markdown|html?|xml|csv|json)$/i.test(name);
}

/** Reads the text of a document: PDF (pdf.js), DOCX (mammoth), HTML, and plain text or Markdown. */
export async function extractText(name: string, data: Buffer): Promise<Extracted> {
  if (data.length === 0) throw new ExtractionError("The file is empty: upload it again with its content");
  const ext = name.includes(".") ? name.slice(name.lastIndexOf(".") + 1).toLowerCase() : "";
  let pages: string[];
  if (ext === "pdf") pages = await pdfPages(data);
  else if (ext === "docx") pages = paginate(await docxText(data));
  else if (ext === "html" || ext === "htm" || ext === "xml") pages = paginate(htmlToText(decodeText(data)));
  else if (isTextual(name)) pages = paginate(decodeText(data));
  else pages = [];
  if (isTextual(name) && pages.every((p) => p.trim() === "")) {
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
    .replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
      if (name[0] === "#") {
        const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
        return Number.isFinite(code) && code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : " ";
      }
      return ENTITIES[name.toLowerCase()] ?? whole;
    })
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
