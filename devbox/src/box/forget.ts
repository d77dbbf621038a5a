import { deleteCollection } from "./collections.js";
import type { BoxServices } from "./services.js";

/** Drops what a deleted account kept on the box; shared items survive while another owner is left. */
export function forgetUser(s: BoxServices, userId: string): void {
  const soleOwned = (table: string): string[] =>
    (
      s.db
        .prepare(
          `SELECT p.item_id FROM permissions p WHERE p.item_table = ? AND p.user_id = ? AND p.owner = 1
           AND NOT EXISTS (SELECT 1 FROM permissions o WHERE o.item_table = p.item_table AND o.item_id = p.item_id AND o.owner = 1 AND o.user_id <> p.user_id)`,
        )
        .all(table, userId) as { item_id: string }[]
    ).map((r) => r.item_id);
  for (const id of soleOwned("vector")) deleteCollection(s, id);
  // A deleted account's plugins stop with it.
  for (const { id } of s.db.prepare("SELECT id FROM plugins WHERE user_id = ?").all(userId) as { id: string }[]) {
    void s.plugins.stop(id).then(() => s.plugins.forget(id));
  }
  const templates = soleOwned("documentTemplate");
  s.db.transaction(() => {
    for (const id of templates) {
      s.db.prepare("DELETE FROM templates WHERE id = ?").run(id);
      s.permissions.dropItem("documentTemplate", id);
    }
    for (const table of ["chats", "editors", "invocations", "plugins", "artifact_states"]) {
      s.db.prepare(`DELETE FROM ${table} WHERE user_id = ?`).run(userId);
    }
    s.db.prepare("DELETE FROM tool_settings WHERE user_id = ?").run(userId);
    s.db.prepare("DELETE FROM permissions WHERE user_id = ?").run(userId);
    s.db.prepare("DELETE FROM box_users WHERE user_id = ?").run(userId);
  })();
}
