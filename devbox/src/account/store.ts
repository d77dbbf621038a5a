import type { Clock } from "../clock.js";
import { fromJson, likePattern, openDatabase, toJson, type Db } from "../db.js";
import type { IdFactory } from "../random.js";
import type { Identity } from "../wire/trpc.js";
import { hashToken, newOpaqueToken } from "./tokens.js";

export const SESSION_TTL_MS = 30 * 24 * 3600 * 1000;

const SCHEMA = `
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  image TEXT,
  box_adress TEXT NOT NULL DEFAULT '',
  company_box_adress TEXT NOT NULL DEFAULT '',
  shared INTEGER NOT NULL DEFAULT 0,
  experimental INTEGER NOT NULL DEFAULT 0,
  language TEXT NOT NULL DEFAULT '',
  preferences TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
`;

interface UserRow {
  id: string;
  name: string;
  email: string;
  image: string | null;
  box_adress: string;
  company_box_adress: string;
  shared: number;
  experimental: number;
  language: string;
  preferences: string;
  created_at: number;
  updated_at: number;
}

interface SessionRow {
  id: string;
  user_id: string;
  expires_at: number;
  created_at: number;
  updated_at: number;
}

export interface User {
  id: string;
  name: string;
  email: string;
  emailVerified: boolean;
  image: string | null;
  boxAdress: string;
  company: { boxAdress: string } | null;
  shared: boolean;
  experimental: boolean;
  language: string;
  preferences: Record<string, unknown>;
  createdAt: Date;
  updatedAt: Date;
}

export interface Session {
  id: string;
  userId: string;
  expiresAt: Date;
  createdAt: Date;
  updatedAt: Date;
}

export interface ProfileChanges {
  name?: string;
  image?: string | null;
  shared?: boolean;
  experimental?: boolean;
  language?: string;
  boxAdress?: string;
  companyBoxAdress?: string;
  preferences?: Record<string, unknown>;
}

function toUser(row: UserRow): User {
  return {
    id: row.id,
    name: row.name,
    email: row.email,
    emailVerified: false,
    image: row.image,
    boxAdress: row.box_adress,
    company: row.company_box_adress ? { boxAdress: row.company_box_adress } : null,
    shared: row.shared === 1,
    experimental: row.experimental === 1,
    language: row.language,
    preferences: fromJson(row.preferences, {}),
    createdAt: new Date(row.created_at),
    updatedAt: new Date(row.updated_at),
  };
}

function toSession(row: SessionRow): Session {
  return {
    id: row.id,
    userId: row.user_id,
    expiresAt: new Date(row.expires_at),
    createdAt: new Date(row.created_at),
    updatedAt: new Date(row.updated_at),
  };
}

export function identityOf(user: User): Identity {
  return { id: user.id, name: user.name, email: user.email };
}

/** Users, their profiles and their sessions: what the account server owns. */
export class AccountStore {
  readonly db: Db;

  constructor(
    file: string,
    private readonly clock: Clock,
    private readonly ids: IdFactory,
    durable = true,
  ) {
    this.db = openDatabase(file, SCHEMA, durable);
  }

  close(): void {
    this.db.close();
  }

  /** The user with this e-mail, created on first sign-in; a new name replaces the old one. */
  signIn(name: string, email: string): User {
    const now = this.clock.now();
    const existing = this.db.prepare("SELECT * FROM users WHERE email = ?").get(email) as UserRow | undefined;
    if (existing) {
      if (existing.name !== name) {
        this.db.prepare("UPDATE users SET name = ?, updated_at = ? WHERE id = ?").run(name, now, existing.id);
      }
      return this.getUser(existing.id)!;
    }
    const id = this.ids.next();
    this.db
      .prepare("INSERT INTO users (id, name, email, created_at, updated_at) VALUES (?, ?, ?, ?, ?)")
      .run(id, name, email, now, now);
    return this.getUser(id)!;
  }

  getUser(id: string): User | undefined {
    const row = this.db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow | undefined;
    return row ? toUser(row) : undefined;
  }

  getUsers(ids: readonly string[]): User[] {
    const unique = [...new Set(ids)];
    if (unique.length === 0) return [];
    const rows = this.db
      .prepare(`SELECT * FROM users WHERE id IN (${unique.map(() => "?").join(",")})`)
      .all(...unique) as UserRow[];
    const byId = new Map(rows.map((r) => [r.id, toUser(r)]));
    return unique.flatMap((id) => (byId.has(id) ? [byId.get(id)!] : []));
  }

  searchUsers(query: string, exclude: readonly string[], limit: number): User[] {
    const rows = this.db
      .prepare(
        `SELECT * FROM users
         WHERE (name LIKE ? ESCAPE '\\' OR email LIKE ? ESCAPE '\\')
           AND id NOT IN (SELECT value FROM json_each(?))
         ORDER BY name COLLATE NOCASE, email LIMIT ?`,
      )
      .all(likePattern(query), likePattern(query), toJson(exclude), limit) as UserRow[];
    return rows.map(toUser);
  }

  updateProfile(id: string, changes: ProfileChanges): User | undefined {
    const user = this.getUser(id);
    if (!user) return undefined;
    const next = {
      name: changes.name ?? user.name,
      image: changes.image !== undefined ? changes.image : user.image,
      shared: changes.shared ?? user.shared,
      experimental: changes.experimental ?? user.experimental,
      language: changes.language ?? user.language,
      boxAdress: changes.boxAdress ?? user.boxAdress,
      companyBoxAdress: changes.companyBoxAdress ?? user.company?.boxAdress ?? "",
      preferences: changes.preferences ? { ...user.preferences, ...changes.preferences } : user.preferences,
    };
    this.db
      .prepare(
        `UPDATE users SET name = ?, image = ?, shared = ?, experimental = ?, language = ?, box_adress = ?,
           company_box_adress = ?, preferences = ?, updated_at = ? WHERE id = ?`,
      )
      .run(
        next.name,
        next.image,
        next.shared ? 1 : 0,
        next.experimental ? 1 : 0,
        next.language,
        next.boxAdress,
        next.companyBoxAdress,
        toJson(next.preferences),
        this.clock.now(),
        id,
      );
    return this.getUser(id);
  }

  deleteUser(id: string): boolean {
    return this.db.prepare("DELETE FROM users WHERE id = ?").run(id).changes > 0;
  }

  /** A new session; the returned token is shown once and only its hash is kept. */
  createSession(userId: string): { session: Session; token: string } {
    const now = this.clock.now();
    const token = newOpaqueToken();
    const id = this.ids.next();
    this.db
      .prepare(
        "INSERT INTO sessions (id, token_hash, user_id, expires_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
      )
      .run(id, hashToken(token), userId, now + SESSION_TTL_MS, now, now);
    const row = this.db.prepare("SELECT * FROM sessions WHERE id = ?").get(id) as SessionRow;
    return { session: toSession(row), token };
  }

  findSession(token: string): { session: Session; user: User } | undefined {
    const row = this.db.prepare("SELECT * FROM sessions WHERE token_hash = ?").get(hashToken(token)) as
      SessionRow | undefined;
    if (!row) return undefined;
    if (row.expires_at <= this.clock.now()) {
      this.db.prepare("DELETE FROM sessions WHERE id = ?").run(row.id);
      return undefined;
    }
    const user = this.getUser(row.user_id);
    return user ? { session: toSession(row), user } : undefined;
  }

  deleteSession(id: string): void {
    this.db.prepare("DELETE FROM sessions WHERE id = ?").run(id);
  }
}
