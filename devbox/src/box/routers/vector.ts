import { z } from "zod";
import { fail, procedure, router } from "../../wire/trpc.js";
import {
  collectionStats,
  createCollection,
  deleteCollection,
  getCollection,
  listFolder,
  toCollection,
  type CollectionRow,
} from "../collections.js";
import { cleanRelativePath, COLLECTION_ROOT, collectionFolder, PathError } from "../files.js";
import { fileAddressPath, OPEN_FILE_TTL_MS } from "../fileLinks.js";
import { graphView } from "../graph.js";
import { collectionAccess, folderStats, type FileRow } from "../processing.js";
import type { BoxServices } from "../services.js";
import { idSchema } from "./common.js";

const embeddingSchema = z.string().regex(/^V\d+[A-Z]?$/, "embedding must look like V3B");

export function vectorRouter(s: BoxServices) {
  const files = (collectionId: string): FileRow[] =>
    s.db.prepare("SELECT * FROM files WHERE collection_id = ?").all(collectionId) as FileRow[];

  const visible = (userId: string, withTemporary: boolean): CollectionRow[] =>
    s.db
      .prepare(
        `SELECT c.* FROM collections c JOIN permissions p ON p.item_table = 'vector' AND p.item_id = c.id AND p.user_id = ?
         ${withTemporary ? "" : "WHERE c.is_temporary = 0"} ORDER BY c.created_at, c.rowid`,
      )
      .all(userId) as CollectionRow[];

  /** The box's file tree as the user may see it: other users' collections are not in it. */
  const treeOf = (userId: string) => collectionAccess((id) => s.permissions.role("vector", id, userId) !== undefined);

  const readable = (id: string, userId: string): CollectionRow => {
    s.permissions.require("vector", id, userId, "viewer");
    return getCollection(s, id)!;
  };
  const writable = (id: string, userId: string): CollectionRow => {
    s.permissions.require("vector", id, userId, "editor");
    return getCollection(s, id)!;
  };

  /** The folder being listed, relative to the collection root ("" for the root). */
  const subFolder = (c: CollectionRow, requested: string | undefined): string => {
    const root = collectionFolder(c.id);
    if (!requested || requested === "/" || requested === root || (c.folder !== "" && requested === c.folder)) return "";
    let rel = requested.startsWith(`${root}/`) ? requested.slice(root.length + 1) : requested;
    rel = rel.replace(/^\/+|\/+$/g, "");
    if (rel === "") return "";
    try {
      return cleanRelativePath(rel);
    } catch (err) {
      if (err instanceof PathError) fail("BAD_REQUEST", err.message);
      throw err;
    }
  };

  return router({
    getAll: procedure.query(({ ctx }) => visible(ctx.user.id, false).map((row) => toCollection(s, row))),

    getAllWithTemporary: procedure.query(({ ctx }) => visible(ctx.user.id, true).map((row) => toCollection(s, row))),

    get: procedure.input(idSchema).query(({ ctx, input }) => {
      if (!s.permissions.role("vector", input, ctx.user.id)) return null;
      const row = getCollection(s, input);
      return row ? toCollection(s, row) : null;
    }),

    add: procedure
      .input(
        z.object({
          name: z.string().trim().min(1, "the name cannot be empty").max(200),
          desc: z.string().max(2000).optional().default(""),
          strategy: z.enum(["DOCUMENT", "CHUNK"]).optional(),
          resume: z.enum(["NONE", "LOW", "MEDIUM", "HIGH"]).optional(),
          embedding: embeddingSchema.optional(),
          sst: z.boolean().optional(),
          intent: z.boolean().optional(),
          isTemporary: z.boolean().optional(),
        }),
      )
      .mutation(({ ctx, input }) => toCollection(s, createCollection(s, ctx.user.id, input))),

    update: procedure
      .input(
        z.object({
          id: idSchema,
          name: z.string().trim().min(1, "the name cannot be empty").max(200),
          desc: z.string().max(2000).optional().nullable(),
          bio: z.string().max(20_000).optional().nullable(),
          image: z.string().max(1024).optional().nullable(),
          topK: z.number().int().min(1).max(100).optional().nullable(),
          folder: z.string().max(1024).optional().nullable(),
        }),
      )
      .mutation(({ ctx, input }) => {
        const row = writable(input.id, ctx.user.id);
        const image = input.image === undefined ? row.image : input.image || null;
        if (image && image !== row.image && !/^https?:\/\//.test(image) && !s.storage.get(image)) {
          fail("BAD_REQUEST", "No uploaded picture is stored under that key");
        }
        s.db
          .prepare(
            "UPDATE collections SET name = ?, desc = ?, bio = ?, image = ?, top_k = ?, folder = ?, updated_at = ? WHERE id = ?",
          )
          .run(
            input.name,
            input.desc ?? row.desc,
            input.bio ?? row.bio,
            image,
            input.topK ?? row.top_k,
            input.folder ?? row.folder,
            s.clock.now(),
            row.id,
          );
        return toCollection(s, getCollection(s, row.id)!);
      }),

    /** "ok" when deleted; any other text is a refusal the interface shows. */
    delete: procedure
      .input(z.object({ id: idSchema, emdegging: z.string().max(16).optional().nullable() }))
      .mutation(({ ctx, input }) => {
        s.permissions.require("vector", input.id, ctx.user.id, "owner");
        if (s.processing.isBusy(input.id))
          return "Files are still being processed: the collection can be deleted once they are done";
        deleteCollection(s, input.id);
        return "ok";
      }),

    checkfolder: procedure.input(z.string().trim().min(1).max(1024)).mutation(({ ctx, input }) => {
      const stats = folderStats(s.fileRoot, input, treeOf(ctx.user.id));
      return stats ? { [input]: stats } : {};
    }),

    syncFolder: procedure
      .input(z.object({ folder: z.string().trim().min(1, "a folder is required").max(1024), collection: idSchema }))
      .mutation(({ ctx, input }) => {
        writable(input.collection, ctx.user.id);
        const started = s.processing.syncFolder(input.collection, input.folder, ctx.user.id, treeOf(ctx.user.id));
        if (!started) fail("NOT_FOUND", `Folder not found on the box: ${input.folder}`);
        s.db
          .prepare("UPDATE collections SET folder = ?, updated_at = ? WHERE id = ?")
          .run(input.folder, s.clock.now(), input.collection);
        return { started: true, taskId: started.taskId, files: started.files };
      }),

    /**
     * Our own addition: a short-lived address that opens one of the collection's files in the
     * user's browser or viewer, which send no header. `path` is the listing entry's `absolutePath`.
     */
    fileAddress: procedure.input(z.object({ path: z.string().trim().min(1).max(4096) })).mutation(({ ctx, input }) => {
      const root = `${COLLECTION_ROOT}/`;
      const [collectionId = "", ...rest] = input.path.startsWith(root) ? input.path.slice(root.length).split("/") : [];
      let relPath: string;
      try {
        relPath = cleanRelativePath(rest.join("/"));
      } catch (err) {
        if (err instanceof PathError) fail("BAD_REQUEST", err.message);
        throw err;
      }
      const c = readable(collectionId, ctx.user.id);
      if (!s.db.prepare("SELECT 1 FROM files WHERE collection_id = ? AND rel_path = ?").get(c.id, relPath))
        fail("NOT_FOUND", `No file ${relPath} in this collection`);
      const treePath = `${collectionFolder(c.id)}/${relPath}`;
      const { query, expiresAt } = s.links.sign(treePath, ctx.user.id, OPEN_FILE_TTL_MS);
      return { url: `${fileAddressPath(treePath)}?${query}`, expiresAt };
    }),

    getFolderAndFile: procedure
      .input(z.object({ collection: idSchema, folder: z.array(z.string().max(1024)).min(1).max(2) }))
      .query(({ ctx, input }) => {
        const c = readable(input.collection, ctx.user.id);
        if (input.folder[0] !== collectionFolder(c.id))
          fail("BAD_REQUEST", `The first folder must be ${collectionFolder(c.id)}`);
        return listFolder(c.id, files(c.id), subFolder(c, input.folder[1]));
      }),

    getStats: procedure
      .input(idSchema)
      .query(({ ctx, input }) => collectionStats(files(readable(input, ctx.user.id).id))),

    getGraphRAGStatus: procedure
      .input(idSchema)
      .query(({ ctx, input }) => ({ status: readable(input, ctx.user.id).graph_status })),

    getGraphRAGSummary: procedure.input(idSchema).query(({ ctx, input }) => {
      const c = readable(input, ctx.user.id);
      return { status: c.graph_status, summary: s.processing.graphSummary(c.id) };
    }),

    /** Our own addition: the whole graph, for the interface's graph view. */
    getGraphRAGGraph: procedure.input(idSchema).query(({ ctx, input }) => {
      const c = readable(input, ctx.user.id);
      return graphView(s.processing.graph(c.id));
    }),

    startGraphRAGAnalysis: procedure
      .input(z.object({ collectionId: idSchema, forceReprocess: z.boolean().optional().default(false) }))
      .mutation(({ ctx, input }) => {
        const c = writable(input.collectionId, ctx.user.id);
        if (!s.db.prepare("SELECT 1 FROM files WHERE collection_id = ? AND status = 'completed'").get(c.id)) {
          fail("BAD_REQUEST", "Nothing to analyse yet: the collection has no processed files");
        }
        return s.processing.startGraphAnalysis(c.id, input.forceReprocess);
      }),
  });
}
