import { z } from "zod";
import { fromJson, toJson } from "../../db.js";
import { OBJECT_ID } from "../../random.js";
import { fail, procedure, router } from "../../wire/trpc.js";
import { ChatStore, TOOL_FLAGS, toChat, type ChatRow } from "../chats.js";
import { linkPreview } from "../linkPreview.js";
import type { BoxServices } from "../services.js";
import { idSchema, NEWEST_FIRST } from "./common.js";

const toolSettingsSchema = z
  .object(
    Object.fromEntries(TOOL_FLAGS.map((flag) => [flag, z.boolean().optional()])) as Record<
      (typeof TOOL_FLAGS)[number],
      z.ZodOptional<z.ZodBoolean>
    >,
  )
  .strict();

const artifactKey = z
  .object({
    chatId: idSchema,
    invocationId: z.string().max(128).optional().nullable(),
    clientId: z.string().max(128).optional().nullable(),
  })
  .refine((v) => Boolean(v.invocationId || v.clientId), "invocationId or clientId is required");

export function chatRouter(s: BoxServices) {
  const chats = new ChatStore(s.db);

  const requireChat = (id: string, userId: string): ChatRow =>
    chats.owned(id, userId) ?? fail("NOT_FOUND", `No chat ${id}`);

  return router({
    /** A fresh identifier; an identifier given as the key is the one to use, any other key gets a fresh one. */
    bson: procedure
      .input(z.string().max(128).optional().nullable())
      .query(({ input }) => (input && OBJECT_ID.test(input) ? input : s.ids.next())),

    bsonmutation: procedure.mutation(() => s.ids.next()),

    getLast: procedure.query(({ ctx }) => {
      const rows = s.db
        .prepare(`SELECT * FROM chats WHERE user_id = ? ORDER BY ${NEWEST_FIRST} LIMIT 100`)
        .all(ctx.user.id) as ChatRow[];
      return rows.map(toChat);
    }),

    getChat: procedure.input(idSchema).query(({ ctx, input }) => {
      const row = chats.owned(input, ctx.user.id);
      return row ? toChat(row) : null;
    }),

    getMessage: procedure
      .input(idSchema)
      .query(({ ctx, input }) => (chats.owned(input, ctx.user.id) ? chats.messages(input) : [])),

    createCustomChat: procedure
      .input(z.object({ id: idSchema, name: z.string().max(200).optional().nullable() }))
      .mutation(({ ctx, input }) => {
        // The same wording as the box's database layer: the interface recognises it as "exists already".
        if (chats.get(input.id)) fail("INTERNAL_SERVER_ERROR", "Unique constraint failed on the fields: (`id`)");
        return toChat(chats.create(input.id, ctx.user.id, input.name ?? null, s.clock.now()));
      }),

    setChat: procedure
      .input(
        z.object({
          chatId: idSchema,
          name: z.string().max(200).optional().nullable(),
          color: z.number().int().min(0).max(0xffffff).optional().nullable(),
          modelId: z.string().max(128).optional().nullable(),
          vectorId: z.array(idSchema).max(100).optional().nullable(),
          personality: z.string().max(20_000).optional().nullable(),
        }),
      )
      .mutation(({ ctx, input }) => {
        const row = requireChat(input.chatId, ctx.user.id);
        if (input.modelId && !s.db.prepare("SELECT 1 FROM models WHERE id = ?").get(input.modelId))
          fail("BAD_REQUEST", `Unknown model ${input.modelId}`);
        const vectorIds =
          input.vectorId === undefined ? fromJson<string[]>(row.vector_ids, []) : [...new Set(input.vectorId ?? [])];
        for (const id of input.vectorId ?? []) s.permissions.require("vector", id, ctx.user.id, "viewer");
        s.db
          .prepare(
            "UPDATE chats SET name = ?, color = ?, model_id = ?, vector_ids = ?, personality = ?, updated_at = ? WHERE id = ?",
          )
          .run(
            input.name === undefined ? row.name : input.name,
            input.color === undefined ? row.color : (input.color ?? 0),
            input.modelId === undefined ? row.model_id : input.modelId || null,
            toJson(vectorIds),
            input.personality === undefined ? row.personality : input.personality,
            s.clock.now(),
            row.id,
          );
        return toChat(chats.get(row.id)!);
      }),

    deleteChat: procedure.input(idSchema).mutation(({ ctx, input }) => {
      requireChat(input, ctx.user.id);
      s.db.prepare("DELETE FROM chats WHERE id = ?").run(input);
      s.db.prepare("DELETE FROM artifact_states WHERE chat_id = ?").run(input);
      return { id: input };
    }),

    updateToolSettings: procedure
      .input(z.object({ chatId: idSchema, settings: toolSettingsSchema }))
      .mutation(({ ctx, input }) => {
        requireChat(input.chatId, ctx.user.id);
        chats.setToolSettings(input.chatId, input.settings, s.clock.now());
        return toChat(chats.get(input.chatId)!);
      }),

    getOg: procedure
      .input(z.object({ url: z.string().max(4096).url() }))
      .query(({ input }) => linkPreview(input.url, s.scheduler.timeScale < 1)),
  });
}

export function artifactStateRouter(s: BoxServices) {
  const chats = new ChatStore(s.db);
  return router({
    get: procedure.input(artifactKey).query(({ ctx, input }) => {
      if (!chats.owned(input.chatId, ctx.user.id)) return null;
      const row = s.db
        .prepare(
          "SELECT state, viewed_at, updated_at FROM artifact_states WHERE chat_id = ? AND state_key IN (?, ?) ORDER BY updated_at DESC LIMIT 1",
        )
        .get(input.chatId, input.invocationId ?? "", input.clientId ?? "") as
        { state: string; viewed_at: number | null; updated_at: number } | undefined;
      if (!row) return null;
      return {
        ...fromJson<Record<string, unknown>>(row.state, {}),
        chatId: input.chatId,
        viewedAt: row.viewed_at === null ? null : new Date(row.viewed_at),
        updatedAt: new Date(row.updated_at),
      };
    }),

    markViewed: procedure.input(artifactKey).mutation(({ ctx, input }) => {
      if (!chats.owned(input.chatId, ctx.user.id)) fail("NOT_FOUND", `No chat ${input.chatId}`);
      const changed = s.db
        .prepare("UPDATE artifact_states SET viewed_at = ? WHERE chat_id = ? AND state_key IN (?, ?)")
        .run(s.clock.now(), input.chatId, input.invocationId ?? "", input.clientId ?? "").changes;
      return { viewed: changed > 0 };
    }),
  });
}
