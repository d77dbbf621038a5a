// The recent list of the sidebar: chats and documents together, most recent first.

/** How many entries the sidebar lists. */
export const RECENT_LIMIT = 6;

export type RecentType = "chat" | "editor";

/** A chat or document as `chat.getLast` / `editor.getLast` return it. */
export interface RecentSource {
  id: string;
  name?: string | null;
  createdAt?: Date | string | number | null;
  updatedAt?: Date | string | number | null;
}

export interface RecentEntry {
  name: string;
  /** Client route of the entry. */
  url: string;
  id: string;
  type: RecentType;
}

const routes: Record<RecentType, string> = { chat: "/inter/chat/", editor: "/inter/editor/" };
const untitled: Record<RecentType, string> = { chat: "Nuova chat", editor: "Documento senza titolo" };

function millis(value: RecentSource["createdAt"]): number {
  if (value === null || value === undefined) return 0;
  const time = value instanceof Date ? value.getTime() : typeof value === "number" ? value : Date.parse(value);
  return Number.isFinite(time) ? time : 0;
}

/** An entry's time: `updatedAt` when present and non-zero, otherwise `createdAt`. */
export function recentTime(source: RecentSource): number {
  const updated = millis(source.updatedAt);
  return updated !== 0 ? updated : millis(source.createdAt);
}

// Each list's unreadable answers are reported once per page, not on every render.
const reported = new Set<string>();

/**
 * The readable items of a list as the box sent it: a missing list (still loading) or one that is
 * not an array gives none; an item that is not an object, has no text id or a name that is not
 * text is left out. Unreadable answers are reported once per list.
 */
export function readableSources(list: unknown, type: RecentType): RecentSource[] {
  if (list === null || list === undefined) return [];
  const items: unknown[] = Array.isArray(list) ? list : [];
  const readable = items.filter(
    (item): item is RecentSource =>
      typeof item === "object" &&
      item !== null &&
      typeof (item as RecentSource).id === "string" &&
      (item as RecentSource).id !== "" &&
      ((item as RecentSource).name === undefined ||
        (item as RecentSource).name === null ||
        typeof (item as RecentSource).name === "string"),
  );
  const skipped = Array.isArray(list) ? items.length - readable.length : 1;
  if (skipped > 0 && !reported.has(type)) {
    reported.add(type);
    console.warn(
      `Recent ${type === "chat" ? "chats" : "documents"}: left out what the box sent in an unreadable form`,
      Array.isArray(list) ? `(${skipped} of ${items.length} items)` : "(not a list)",
    );
  }
  return readable;
}

/** Chats and documents (either may still be missing) merged, newest first, cut to `limit`. */
export function buildRecentEntries(chats: unknown, documents: unknown, limit: number = RECENT_LIMIT): RecentEntry[] {
  const tagged = [
    ...readableSources(chats, "chat").map((source) => ({ source, type: "chat" as const })),
    ...readableSources(documents, "editor").map((source) => ({ source, type: "editor" as const })),
  ];
  return tagged
    .map((item) => ({ ...item, time: recentTime(item.source) }))
    .sort((a, b) => b.time - a.time)
    .slice(0, Math.max(0, limit))
    .map(({ source, type }) => ({
      id: source.id,
      type,
      url: routes[type] + source.id,
      name: source.name ? source.name : untitled[type],
    }));
}

/** Names longer than this scroll sideways in the list. */
export const SCROLLING_NAME_LENGTH = 20;
