import { z } from "zod";
import { fail, procedure, router } from "../../wire/trpc.js";
import type { BoxServices } from "../services.js";
import { idSchema } from "./common.js";

/** Everything the user started with the assistant: chats and editor documents, newest first. */
export function interactionRouter(s: BoxServices) {
  return router({
    getAll: procedure.query(({ ctx }) => {
      const rows = s.db
        .prepare(
          `SELECT id, name, 'chat' AS type, loved, created_at, updated_at FROM chats WHERE user_id = ?
           UNION ALL
           SELECT id, name, 'editor' AS type, loved, created_at, updated_at FROM editors WHERE user_id = ?
           ORDER BY updated_at DESC, id DESC`,
        )
        .all(ctx.user.id, ctx.user.id) as {
        id: string;
        name: string | null;
        type: string;
        loved: number;
        created_at: number;
        updated_at: number;
      }[];
      return rows.map((r) => ({
        id: r.id,
        name: r.name,
        type: r.type,
        loved: r.loved === 1,
        link: `/inter/${r.type}/${r.id}`,
        createdAt: new Date(r.created_at),
        updatedAt: new Date(r.updated_at),
      }));
    }),

    setLove: procedure
      .input(z.object({ id: idSchema, loved: z.boolean(), type: z.string().max(32) }))
      .mutation(({ ctx, input }) => {
        const table = input.type === "chat" ? "chats" : "editors";
        // The heart does not count as a change of the conversation: updated_at stays.
        const changed = s.db
          .prepare(`UPDATE ${table} SET loved = ? WHERE id = ? AND user_id = ?`)
          .run(input.loved ? 1 : 0, input.id, ctx.user.id).changes;
        if (changed === 0) fail("NOT_FOUND", `No ${input.type === "chat" ? "chat" : "document"} ${input.id}`);
        return { id: input.id, loved: input.loved };
      }),
  });
}
