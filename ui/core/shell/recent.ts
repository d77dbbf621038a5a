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

/** Chats and documents (either may still be missing) merged, newest first, cut to `limit`. */
export function buildRecentEntries(
  chats: readonly RecentSource[] | null | undefined,
  documents: readonly RecentSource[] | null | undefined,
  limit: number = RECENT_LIMIT,
): RecentEntry[] {
  const tagged = [
    ...(chats ?? []).map((source) => ({ source, type: "chat" as const })),
    ...(documents ?? []).map((source) => ({ source, type: "editor" as const })),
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
