/** Link previews for chat.getOg: Open Graph tags of the page, with the address's host as the fallback. */

export interface LinkPreview {
  url: string;
  title: string;
  description: string;
  image: string | null;
  site_name: string;
  og: { url: string; title: string; site_name: string; image: string | null; description: string };
}

const MAX_BYTES = 512 * 1024;
const TIMEOUT_MS = 4000;

function preview(
  url: URL,
  found: { title?: string; description?: string; image?: string; siteName?: string },
): LinkPreview {
  const site = found.siteName || url.hostname;
  const title = found.title || site;
  const description = found.description ?? "";
  const image = found.image ? new URL(found.image, url).toString() : null;
  return {
    url: url.toString(),
    title,
    description,
    image,
    site_name: site,
    og: { url: url.toString(), title, site_name: site, image, description },
  };
}

function decodeEntities(text: string): string {
  return text
    .replace(/&quot;/g, '"')
    .replace(/&#39;|&apos;/g, "'")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&");
}

export function parseMeta(html: string): { title?: string; description?: string; image?: string; siteName?: string } {
  const meta = new Map<string, string>();
  for (const tag of html.match(/<meta\b[^>]*>/gi) ?? []) {
    const key = /\b(?:property|name)\s*=\s*["']([^"']+)["']/i.exec(tag)?.[1]?.toLowerCase();
    const content = /\bcontent\s*=\s*["']([^"']*)["']/i.exec(tag)?.[1];
    if (key && content !== undefined && !meta.has(key)) meta.set(key, decodeEntities(content).trim());
  }
  const title = /<title[^>]*>([^<]*)<\/title>/i.exec(html)?.[1];
  return {
    title: meta.get("og:title") ?? (title ? decodeEntities(title).trim() : undefined),
    description: meta.get("og:description") ?? meta.get("description"),
    image: meta.get("og:image"),
    siteName: meta.get("og:site_name"),
  };
}

/**
 * Fetches the page (http and https only, a few seconds, half a megabyte at
 * most) and reads its tags; any failure gives the plain fallback. Offline
 * (fast mode) the fallback is answered without a request.
 */
export async function linkPreview(address: string, offline: boolean): Promise<LinkPreview> {
  const url = new URL(address);
  if (offline || (url.protocol !== "http:" && url.protocol !== "https:")) return preview(url, {});
  try {
    const res = await fetch(url, {
      signal: AbortSignal.timeout(TIMEOUT_MS),
      headers: { accept: "text/html" },
      redirect: "follow",
    });
    if (!res.ok || !(res.headers.get("content-type") ?? "").includes("html") || !res.body) return preview(url, {});
    const reader = res.body.getReader();
    const chunks: Uint8Array[] = [];
    let size = 0;
    while (size < MAX_BYTES) {
      const { done, value } = (await reader.read()) as { done: boolean; value?: Uint8Array };
      if (done || !value) break;
      chunks.push(value);
      size += value.length;
    }
    await reader.cancel().catch(() => {});
    return preview(url, parseMeta(Buffer.concat(chunks).toString("utf8")));
  } catch {
    return preview(url, {});
  }
}
