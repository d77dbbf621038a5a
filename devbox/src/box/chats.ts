import { fromJson, toJson, type Db } from "../db.js";
import { decodeEnvelope, encodeEnvelope } from "../wire/envelope.js";

export interface ChatRow {
  id: string;
  user_id: string;
  name: string | null;
  color: number;
  model_id: string | null;
  vector_ids: string;
  personality: string | null;
  tool_settings: string | null;
  loved: number;
  created_at: number;
  updated_at: number;
}

export const TOOL_FLAGS = [
  "webSearch",
  "addAReasoningStep",
  "getWeather",
  "calculate",
  "fetch",
  "plugins",
  "artifact",
] as const;
export type ToolFlag = (typeof TOOL_FLAGS)[number];

export function toChat(row: ChatRow): Record<string, unknown> {
  const chat: Record<string, unknown> = {
    id: row.id,
    userId: row.user_id,
    name: row.name,
    color: row.color,
    modelId: row.model_id,
    vectorId: fromJson<string[]>(row.vector_ids, []),
    personality: row.personality,
    loved: row.loved === 1,
    createdAt: new Date(row.created_at),
    updatedAt: new Date(row.updated_at),
  };
  // Absent until first saved: the chat input then falls back to the user's defaults.
  if (row.tool_settings !== null) chat.toolSettings = fromJson(row.tool_settings, {});
  return chat;
}

/** Chats and their stored conversations; the chat stream route stores replies through this too. */
export class ChatStore {
  constructor(private readonly db: Db) {}

  get(id: string): ChatRow | undefined {
    return this.db.prepare("SELECT * FROM chats WHERE id = ?").get(id) as ChatRow | undefined;
  }

  /** The user's chat, or undefined (also when the id belongs to someone else). */
  owned(id: string, userId: string): ChatRow | undefined {
    const row = this.get(id);
    return row?.user_id === userId ? row : undefined;
  }

  create(id: string, userId: string, name: string | null, now: number): ChatRow {
    this.db
      .prepare("INSERT INTO chats (id, user_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)")
      .run(id, userId, name, now, now);
    return this.get(id)!;
  }

  messages(chatId: string): unknown[] {
    const rows = this.db.prepare("SELECT body FROM messages WHERE chat_id = ? ORDER BY position").all(chatId) as {
      body: string;
    }[];
    return rows.map((r) => decodeEnvelope(JSON.parse(r.body)));
  }

  /** Replaces the stored conversation with the given message list. */
  saveMessages(chatId: string, messages: readonly ({ id: string } & Record<string, unknown>)[], now: number): void {
    const insert = this.db.prepare("INSERT INTO messages (chat_id, position, id, body) VALUES (?, ?, ?, ?)");
    this.db.transaction(() => {
      this.db.prepare("DELETE FROM messages WHERE chat_id = ?").run(chatId);
      messages.forEach((m, i) => insert.run(chatId, i, m.id, JSON.stringify(encodeEnvelope(m))));
      this.db.prepare("UPDATE chats SET updated_at = ? WHERE id = ?").run(now, chatId);
    })();
  }

  setToolSettings(chatId: string, settings: Partial<Record<ToolFlag, boolean>>, now: number): void {
    const row = this.get(chatId);
    if (!row) return;
    const merged = { ...fromJson<Record<string, boolean>>(row.tool_settings, {}), ...settings };
    this.db.prepare("UPDATE chats SET tool_settings = ?, updated_at = ? WHERE id = ?").run(toJson(merged), now, chatId);
  }
}
