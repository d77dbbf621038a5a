import { z } from "zod";
import { fromJson, toJson } from "../../db.js";
import { fail, procedure, router } from "../../wire/trpc.js";
import { TOOL_FLAGS, type ToolFlag } from "../chats.js";
import type { ItemTable } from "../permissions.js";
import type { BoxServices } from "../services.js";
import { checkMediaType, parseKey, StorageError } from "../storage.js";
import { idSchema, tableSchema } from "./common.js";

/** Built-in tools are on unless the user turned them off; reasoning steps start off. */
export const DEFAULT_TOOL_SETTINGS: Record<ToolFlag, boolean> = {
  webSearch: true,
  addAReasoningStep: false,
  getWeather: true,
  calculate: true,
  fetch: true,
  plugins: true,
  artifact: true,
};

const toolUpdate = z
  .object(
    Object.fromEntries(TOOL_FLAGS.map((flag) => [flag, z.boolean().optional()])) as Record<
      ToolFlag,
      z.ZodOptional<z.ZodBoolean>
    >,
  )
  .strict()
  .refine((v) => Object.keys(v).length > 0, "name at least one tool");

const itemRef = z.object({ id: idSchema, table: tableSchema });
const grant = itemRef.extend({
  userId: idSchema,
  editor: z.boolean().optional().default(false),
  owner: z.boolean().optional().default(false),
});

export function userRouter(s: BoxServices) {
  const ownersAfter = (table: ItemTable, id: string, userId: string, owner: boolean | null): number =>
    s.permissions
      .list(table, id)
      .map((e) => (e.userId === userId ? (owner === null ? null : { ...e, owner }) : e))
      .filter((e) => e?.owner).length;

  const entry = (table: ItemTable, id: string, userId: string): boolean =>
    s.permissions.list(table, id).some((e) => e.userId === userId);

  // Everyone left on the list after a change, and the user it changed (who may have just lost access).
  const tell = (table: ItemTable, id: string, userId: string) =>
    s.events.permissionUpdate(table, id, [...s.permissions.list(table, id).map((e) => e.userId), userId]);

  return router({
    getToolSettings: procedure.query(({ ctx }) => {
      const row = s.db.prepare("SELECT settings FROM tool_settings WHERE user_id = ?").get(ctx.user.id) as
        { settings: string } | undefined;
      return { ...DEFAULT_TOOL_SETTINGS, ...fromJson<Partial<Record<ToolFlag, boolean>>>(row?.settings, {}) };
    }),

    updateToolSettings: procedure.input(toolUpdate).mutation(({ ctx, input }) => {
      const row = s.db.prepare("SELECT settings FROM tool_settings WHERE user_id = ?").get(ctx.user.id) as
        { settings: string } | undefined;
      const merged = { ...fromJson<Record<string, boolean>>(row?.settings, {}), ...input };
      s.db
        .prepare(
          "INSERT INTO tool_settings (user_id, settings) VALUES (?, ?) ON CONFLICT(user_id) DO UPDATE SET settings = excluded.settings",
        )
        .run(ctx.user.id, toJson(merged));
      return { ...DEFAULT_TOOL_SETTINGS, ...merged };
    }),

    getListOfUsersPermisson: procedure.input(itemRef).query(({ ctx, input }) => {
      s.permissions.require(input.table, input.id, ctx.user.id, "viewer");
      return s.permissions.list(input.table, input.id);
    }),

    createUserPermission: procedure.input(grant).mutation(({ ctx, input }) => {
      s.permissions.require(input.table, input.id, ctx.user.id, "owner");
      if (!s.users.identity(input.userId)) fail("NOT_FOUND", `Unknown user ${input.userId}`);
      if (entry(input.table, input.id, input.userId)) fail("CONFLICT", "This user already has access");
      s.db
        .prepare(
          "INSERT INTO permissions (item_table, item_id, user_id, editor, owner, created_at) VALUES (?, ?, ?, ?, ?, ?)",
        )
        .run(input.table, input.id, input.userId, input.editor ? 1 : 0, input.owner ? 1 : 0, s.clock.now());
      tell(input.table, input.id, input.userId);
      return { userId: input.userId };
    }),

    updateUserPermisson: procedure.input(grant).mutation(({ ctx, input }) => {
      s.permissions.require(input.table, input.id, ctx.user.id, "owner");
      if (!entry(input.table, input.id, input.userId)) fail("NOT_FOUND", "This user has no access to change");
      if (ownersAfter(input.table, input.id, input.userId, input.owner) === 0)
        fail("BAD_REQUEST", "You need at least one owner");
      s.db
        .prepare("UPDATE permissions SET editor = ?, owner = ? WHERE item_table = ? AND item_id = ? AND user_id = ?")
        .run(input.editor ? 1 : 0, input.owner ? 1 : 0, input.table, input.id, input.userId);
      tell(input.table, input.id, input.userId);
      return { userId: input.userId };
    }),

    deletePermisson: procedure.input(itemRef.extend({ userId: idSchema })).mutation(({ ctx, input }) => {
      // Owners manage access; anyone may give up their own.
      if (input.userId !== ctx.user.id) s.permissions.require(input.table, input.id, ctx.user.id, "owner");
      else s.permissions.require(input.table, input.id, ctx.user.id, "viewer");
      if (!entry(input.table, input.id, input.userId)) fail("NOT_FOUND", "This user has no access to remove");
      if (ownersAfter(input.table, input.id, input.userId, null) === 0)
        fail("BAD_REQUEST", "You need at least one owner");
      s.db
        .prepare("DELETE FROM permissions WHERE item_table = ? AND item_id = ? AND user_id = ?")
        .run(input.table, input.id, input.userId);
      tell(input.table, input.id, input.userId);
      return { userId: input.userId };
    }),
  });
}

/**
 * What an upload address may be asked for, by the folder the client's callers use: a collection's
 * or a template's picture by those who may change it, a document for a collection by its editors,
 * a user's picture by that user alone.
 */
function requireStorageAccess(s: BoxServices, userId: string, prefix: string, name: string): void {
  switch (prefix) {
    case "vectorImage":
      s.permissions.require("vector", name, userId, "editor");
      return;
    case "docImage":
      s.permissions.require("documentTemplate", name, userId, "editor");
      return;
    case "pdfs":
      s.permissions.require("vector", name.slice(0, Math.max(0, name.indexOf("-"))), userId, "editor");
      return;
    case "userImage":
      if (!name.startsWith(`${userId}-`)) fail("FORBIDDEN", "A user's picture is stored under the user's own id");
      return;
    default:
      fail("BAD_REQUEST", `Nothing is stored under ${prefix}/: use vectorImage/, docImage/, pdfs/ or userImage/`);
  }
}

export function storageRouter(s: BoxServices) {
  return router({
    generateV4UploadSignedUrl: procedure
      .input(
        z.object({
          name: z.string().min(1).max(255),
          path: z.string().min(2).max(65),
          contentType: z.string().max(255),
        }),
      )
      .mutation(({ ctx, input }) => {
        try {
          if (!input.path.endsWith("/")) throw new StorageError("The path must end with a slash");
          const { prefix, name } = parseKey(input.path + input.name);
          checkMediaType(input.contentType);
          requireStorageAccess(s, ctx.user.id, prefix, name);
          return s.storage.uploadAddress(input.path, input.name, input.contentType);
        } catch (err) {
          if (err instanceof StorageError) fail("BAD_REQUEST", err.message);
          throw err;
        }
      }),
  });
}
