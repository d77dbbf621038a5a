// What the hover card of a link shows, decided without the screen.

const DOCUMENT_EXTENSIONS = [".pdf", ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".txt", ".csv"];

/** An address of a document file: shown as a "Document" card, never fetched. */
export function isDocumentAddress(url: string): boolean {
  let path = url;
  try {
    path = new URL(url).pathname;
  } catch {
    // Not an absolute address: test the text itself.
  }
  const lower = path.toLowerCase();
  return (
    DOCUMENT_EXTENSIONS.some((ext) => lower.endsWith(ext)) ||
    DOCUMENT_EXTENSIONS.some((ext) => url.toLowerCase().endsWith(ext))
  );
}

/** The link text without a leading "FONTE" label ("FONTE: ", "FONTE - " ...). */
export function cleanLinkText(text: string): string {
  return text.trim().replace(/^FONTE\s*[-–—:]?\s*/, "");
}

export function hostName(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return url;
  }
}

/** Placed 8 px below the link, its left edge at the link's but never past the window width less 320 px. */
export function cardPosition(
  link: { left: number; bottom: number },
  windowWidth: number,
): { left: number; top: number } {
  return { left: Math.max(0, Math.min(link.left, windowWidth - 320)), top: link.bottom + 8 };
}
