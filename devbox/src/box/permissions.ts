import type { Db } from "../db.js";
import { fail } from "../wire/trpc.js";

/** Items that can be shared, by the table name the interface uses. */
export type ItemTable = "vector" | "documentTemplate";
export type Role = "viewer" | "editor" | "owner";

const RANK: Record<Role, number> = { viewer: 0, editor: 1, owner: 2 };
const NOUN: Record<ItemTable, string> = { vector: "collection", documentTemplate: "document template" };
const ITEM_SQL: Record<ItemTable, string> = {
  vector: "SELECT 1 FROM collections WHERE id = ?",
  documentTemplate: "SELECT 1 FROM templates WHERE id = ?",
};

export interface PermissionEntry {
  userId: string;
  editor: boolean;
  owner: boolean;
}

export function roleOf(entry: { editor: number | boolean; owner: number | boolean }): Role {
  if (entry.owner) return "owner";
  return entry.editor ? "editor" : "viewer";
}

export class Permissions {
  constructor(private readonly db: Db) {}

  itemExists(table: ItemTable, itemId: string): boolean {
    return this.db.prepare(ITEM_SQL[table]).get(itemId) !== undefined;
  }

  role(table: ItemTable, itemId: string, userId: string): Role | undefined {
    const row = this.db
      .prepare("SELECT editor, owner FROM permissions WHERE item_table = ? AND item_id = ? AND user_id = ?")
      .get(table, itemId, userId) as { editor: number; owner: number } | undefined;
    return row ? roleOf(row) : undefined;
  }

  /**
   * Fails unless the user holds at least `needed` on the item. An item the user
   * cannot see at all is reported as missing, so ids of others' items leak nothing.
   */
  require(table: ItemTable, itemId: string, userId: string, needed: Role): Role {
    const role = this.role(table, itemId, userId);
    if (!role || !this.itemExists(table, itemId)) fail("NOT_FOUND", `No ${NOUN[table]} ${itemId}`);
    if (RANK[role] < RANK[needed]) {
      const action = needed === "owner" ? "only an owner can do that" : "you can view it but not change it";
      fail("FORBIDDEN", `This ${NOUN[table]} is shared with you as ${role}: ${action}`);
    }
    return role;
  }

  list(table: ItemTable, itemId: string): PermissionEntry[] {
    const rows = this.db
      .prepare(
        `SELECT user_id, editor, owner FROM permissions WHERE item_table = ? AND item_id = ?
         ORDER BY owner DESC, editor DESC, created_at, user_id`,
      )
      .all(table, itemId) as { user_id: string; editor: number; owner: number }[];
    return rows.map((r) => ({ userId: r.user_id, editor: r.editor === 1, owner: r.owner === 1 }));
  }

  grantOwner(table: ItemTable, itemId: string, userId: string, now: number): void {
    this.db
      .prepare(
        "INSERT OR REPLACE INTO permissions (item_table, item_id, user_id, editor, owner, created_at) VALUES (?, ?, ?, 0, 1, ?)",
      )
      .run(table, itemId, userId, now);
  }

  /** Ids of the items of a table the user can see. */
  visibleIds(table: ItemTable, userId: string): string[] {
    return (
      this.db.prepare("SELECT item_id FROM permissions WHERE item_table = ? AND user_id = ?").all(table, userId) as {
        item_id: string;
      }[]
    ).map((r) => r.item_id);
  }

  dropItem(table: ItemTable, itemId: string): void {
    this.db.prepare("DELETE FROM permissions WHERE item_table = ? AND item_id = ?").run(table, itemId);
  }
}
