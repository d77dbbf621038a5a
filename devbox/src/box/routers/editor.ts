import { z } from "zod";
import { fail, procedure, router } from "../../wire/trpc.js";
import type { BoxServices } from "../services.js";
import { idSchema, NEWEST_FIRST } from "./common.js";

interface EditorRow {
  id: string;
  user_id: string;
  name: string;
  data: string;
  template_content: string;
  model_id: string | null;
  loved: number;
  created_at: number;
  updated_at: number;
}

interface ModelRow {
  id: string;
  name: string;
  desc: string;
  image: string | null;
}

export const UNTITLED_DOCUMENT = "Nuovo documento senza nome";

function toEditor(row: EditorRow): Record<string, unknown> {
  return {
    id: row.id,
    userId: row.user_id,
    name: row.name,
    data: row.data,
    templateContent: row.template_content,
    modelId: row.model_id,
    loved: row.loved === 1,
    createdAt: new Date(row.created_at),
    updatedAt: new Date(row.updated_at),
  };
}

/** Creates an editor document; also used when a generated document is written for a template. */
export function createEditorDocument(
  s: BoxServices,
  userId: string,
  name: string,
  fields: { data?: string; templateContent?: string } = {},
): string {
  const id = s.ids.next();
  const now = s.clock.now();
  s.db
    .prepare(
      "INSERT INTO editors (id, user_id, name, data, template_content, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
    )
    .run(id, userId, name, fields.data ?? "", fields.templateContent ?? "", now, now);
  return id;
}

export function editorRouter(s: BoxServices) {
  const owned = (id: string, userId: string): EditorRow | undefined => {
    const row = s.db.prepare("SELECT * FROM editors WHERE id = ?").get(id) as EditorRow | undefined;
    return row?.user_id === userId ? row : undefined;
  };
  const requireOwned = (id: string, userId: string): EditorRow =>
    owned(id, userId) ?? fail("NOT_FOUND", `No document ${id}`);

  return router({
    getLast: procedure.query(({ ctx }) => {
      const rows = s.db
        .prepare(
          `SELECT id, name, model_id, created_at, updated_at FROM editors WHERE user_id = ? ORDER BY ${NEWEST_FIRST} LIMIT 100`,
        )
        .all(ctx.user.id) as Pick<EditorRow, "id" | "name" | "model_id" | "created_at" | "updated_at">[];
      return rows.map((r) => ({
        id: r.id,
        name: r.name,
        modelId: r.model_id,
        createdAt: new Date(r.created_at),
        updatedAt: new Date(r.updated_at),
      }));
    }),

    get: procedure.input(idSchema).query(({ ctx, input }) => {
      const row = owned(input, ctx.user.id);
      return row ? toEditor(row) : null;
    }),

    createBlank: procedure
      .input(z.object({ title: z.string().max(200).optional().nullable() }))
      .mutation(({ ctx, input }) => {
        const id = createEditorDocument(s, ctx.user.id, input.title?.trim() || UNTITLED_DOCUMENT);
        return toEditor(requireOwned(id, ctx.user.id));
      }),

    update: procedure.input(z.object({ id: idSchema, data: z.string() })).mutation(({ ctx, input }) => {
      requireOwned(input.id, ctx.user.id);
      s.db.prepare("UPDATE editors SET data = ?, updated_at = ? WHERE id = ?").run(input.data, s.clock.now(), input.id);
      return { id: input.id, updatedAt: new Date(s.clock.now()) };
    }),

    setEditor: procedure
      .input(
        z.object({
          editorId: idSchema,
          name: z.string().trim().min(1, "the name cannot be empty").max(200),
          modelId: z.string().max(128).optional().nullable(),
        }),
      )
      .mutation(({ ctx, input }) => {
        requireOwned(input.editorId, ctx.user.id);
        if (input.modelId && !s.db.prepare("SELECT 1 FROM models WHERE id = ?").get(input.modelId))
          fail("BAD_REQUEST", `Unknown model ${input.modelId}`);
        s.db
          .prepare("UPDATE editors SET name = ?, model_id = ?, updated_at = ? WHERE id = ?")
          .run(input.name, input.modelId || null, s.clock.now(), input.editorId);
        return toEditor(requireOwned(input.editorId, ctx.user.id));
      }),

    delete: procedure.input(idSchema).mutation(({ ctx, input }) => {
      requireOwned(input, ctx.user.id);
      s.db.prepare("DELETE FROM editors WHERE id = ?").run(input);
      return { id: input };
    }),
  });
}

export function modelRouter(s: BoxServices) {
  const list = (column: "for_viewer" | "for_editor"): ModelRow[] =>
    s.db.prepare(`SELECT id, name, desc, image FROM models WHERE ${column} = 1 ORDER BY position`).all() as ModelRow[];
  return router({
    getViewer: procedure.query(() => list("for_viewer")),
    getEditor: procedure.query(() => list("for_editor")),
  });
}
