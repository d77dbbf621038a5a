// A stored text that is not HTML is read as Markdown, line by line: headings, fenced code, lists,
// quotes, thematic breaks; every other non-empty line is a paragraph of its own (lines are never
// joined, blank lines give nothing). Inline: code, images, links, strong, emphasis, strikethrough.
// Everything else is text, escaped, so nothing in the stored text becomes markup by accident.

const EMPTY_PARAGRAPH = "<p></p>";

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

// Inline pieces already turned into HTML wait behind a marker, so later rules do not touch them
// (an underscore in an address is not emphasis).
const MARK = "\uE000";

function inline(text: string): string {
  const held: string[] = [];
  const hold = (html: string) => `${MARK}${held.push(html) - 1}${MARK}`;

  let s = text
    .replaceAll(MARK, "")
    .replace(/`([^`\n]+)`/g, (_, code: string) => hold(`<code>${escapeHtml(code)}</code>`));
  s = s.replace(/!\[([^\]]*)\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g, (_, alt: string, src: string) =>
    hold(`<img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}">`),
  );
  s = s.replace(/\[([^\]]+)\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g, (_, label: string, href: string) =>
    hold(`<a href="${escapeHtml(href)}">${inline(label)}</a>`),
  );
  s = escapeHtml(s);
  s = s.replace(/\*\*(?=\S)([\s\S]*?\S)\*\*|__(?=\S)([\s\S]*?\S)__/g, (_, a?: string, b?: string) =>
    hold(`<strong>${a ?? b}</strong>`),
  );
  s = s.replace(/~~(?=\S)([\s\S]*?\S)~~/g, "<del>$1</del>");
  s = s.replace(/\*(?=\S)([^*]*?\S)\*|(^|[^\w])_(?=\S)([^_]*?\S)_(?!\w)/g, (_, a?: string, pre?: string, b?: string) =>
    a !== undefined ? `<em>${a}</em>` : `${pre}<em>${b}</em>`,
  );
  // Held pieces may hold others (a link's text with code in it): restore until none is left.
  const restore = /\uE000(\d+)\uE000/g;
  while (restore.test(s)) s = s.replace(restore, (_, i: string) => held[Number(i)] ?? "");
  return s;
}

type ListKind = "ul" | "ol";

const HEADING = /^(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/;
const FENCE = /^[ \t]{0,3}(`{3,}|~{3,})[ \t]*([^\s`]*)[^`]*$/;
const BULLET = /^[ \t]*[*-][ \t]+(.*)$/;
const NUMBERED = /^[ \t]*\d{1,9}[.)][ \t]+(.*)$/;
const QUOTE = /^[ \t]{0,3}>[ \t]?(.*)$/;
const BREAK = /^[ \t]{0,3}(?:-[ \t]*){3,}$/;

/** The HTML of a Markdown text; "<p></p>" when there is nothing to show. */
export function convertMarkdownToHtml(markdown: unknown): string {
  if (typeof markdown !== "string" || markdown === "") return EMPTY_PARAGRAPH;
  const lines = markdown.replace(/\r\n?/g, "\n").split("\n");
  const blocks: string[] = [];
  let list: { kind: ListKind; items: string[] } | null = null;

  const closeList = () => {
    if (!list) return;
    blocks.push(`<${list.kind}>${list.items.map((item) => `<li>${item}</li>`).join("")}</${list.kind}>`);
    list = null;
  };
  const addItem = (kind: ListKind, text: string) => {
    if (list && list.kind !== kind) closeList();
    list ??= { kind, items: [] };
    list.items.push(inline(text.trim()));
  };

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    const fence = FENCE.exec(line);
    if (fence) {
      closeList();
      const marker = fence[1]!;
      const body: string[] = [];
      for (i++; i < lines.length; i++) {
        const next = lines[i]!;
        if (next.trim().startsWith(marker[0]!.repeat(marker.length)) && next.trim().replace(/[`~]/g, "") === "") break;
        body.push(next);
      }
      const info = fence[2] ? ` class="language-${escapeHtml(fence[2])}"` : "";
      blocks.push(`<pre><code${info}>${escapeHtml(body.join("\n").trim())}</code></pre>`);
      continue;
    }
    if (line.trim() === "") continue;
    if (BREAK.test(line)) {
      closeList();
      blocks.push("<hr>");
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      closeList();
      const level = heading[1]!.length;
      blocks.push(`<h${level}>${inline(heading[2]!)}</h${level}>`);
      continue;
    }
    const bullet = BULLET.exec(line);
    if (bullet) {
      addItem("ul", bullet[1]!);
      continue;
    }
    const numbered = NUMBERED.exec(line);
    if (numbered) {
      addItem("ol", numbered[1]!);
      continue;
    }
    closeList();
    const quote = QUOTE.exec(line);
    if (quote) {
      const text = quote[1]!.trim();
      blocks.push(`<blockquote>${text ? `<p>${inline(text)}</p>` : ""}</blockquote>`);
      continue;
    }
    blocks.push(`<p>${inline(line.trim())}</p>`);
  }
  closeList();
  return blocks.length > 0 ? blocks.join("\n") : EMPTY_PARAGRAPH;
}
