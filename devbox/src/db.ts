import Database from "better-sqlite3";

export type Db = Database.Database;

/**
 * Opens (and creates) a database file; `schema` is idempotent DDL run on every
 * start. A throw-away database (a temporary data directory) skips syncing to disk.
 */
export function openDatabase(file: string, schema: string, durable = true): Db {
  const db = new Database(file);
  db.pragma("journal_mode = WAL");
  db.pragma(durable ? "synchronous = NORMAL" : "synchronous = OFF");
  db.pragma("foreign_keys = ON");
  db.pragma("busy_timeout = 2000");
  db.exec(schema);
  return db;
}

/** JSON column helpers: stored as text, read back with a fallback for empty cells. */
export function toJson(value: unknown): string {
  return JSON.stringify(value ?? null);
}

export function fromJson<T>(text: unknown, fallback: T): T {
  if (typeof text !== "string" || text === "") return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

/** Escapes a user's search text for `LIKE ... ESCAPE '\'`. */
export function likePattern(text: string): string {
  return `%${text.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
}
