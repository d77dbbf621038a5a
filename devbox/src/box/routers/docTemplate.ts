import { z } from "zod";
import { fromJson, toJson } from "../../db.js";
import { fail, procedure, router } from "../../wire/trpc.js";
import type { BoxServices } from "../services.js";
import {
  createTemplate,
  getTemplate,
  saveSections,
  SectionConflict,
  sectionSchema,
  StaleVersion,
  templateSummary,
  toTemplate,
  type TemplateRow,
} from "../templates.js";
import { outlineOfDocument, sectionsFromOutlines } from "../template-extraction.js";
import { idSchema, NEWEST_FIRST } from "./common.js";

const NEW = "new";

export function docTemplateRouter(s: BoxServices) {
  const require = (id: string, userId: string, role: "viewer" | "editor" | "owner"): TemplateRow => {
    s.permissions.require("documentTemplate", id, userId, role);
    return getTemplate(s, id)!;
  };

  return router({
    getAll: procedure.query(({ ctx }) => {
      const rows = s.db
        .prepare(
          `SELECT t.* FROM templates t JOIN permissions p ON p.item_table = 'documentTemplate' AND p.item_id = t.id AND p.user_id = ?
           ORDER BY t.created_at, t.rowid`,
        )
        .all(ctx.user.id) as TemplateRow[];
      return rows.map((row) => templateSummary(s, row));
    }),

    get: procedure.input(idSchema).query(({ ctx, input }) => {
      if (!s.permissions.role("documentTemplate", input, ctx.user.id)) return null;
      const row = getTemplate(s, input);
      return row ? toTemplate(s, row) : null;
    }),

    add: procedure
      .input(
        z.object({
          name: z.string().trim().min(1, "the name cannot be empty").max(200),
          desc: z.string().max(2000).optional().default(""),
        }),
      )
      .mutation(({ ctx, input }) => toTemplate(s, createTemplate(s, ctx.user.id, input.name, input.desc))),

    update: procedure
      .input(
        z.object({
          id: idSchema,
          name: z.string().trim().min(1, "the name cannot be empty").max(200),
          desc: z.string().max(2000).optional().nullable(),
          bio: z.string().max(20_000).optional().nullable(),
          shared: z.boolean().optional().nullable(),
          image: z.string().max(1024).optional().nullable(),
        }),
      )
      .mutation(({ ctx, input }) => {
        const row = require(input.id, ctx.user.id, "editor");
        const image = input.image === undefined ? row.image : input.image || null;
        if (image && image !== row.image && !/^https?:\/\//.test(image) && !s.storage.get(image)) {
          fail("BAD_REQUEST", "No uploaded picture is stored under that key");
        }
        s.db
          .prepare(
            "UPDATE templates SET name = ?, desc = ?, bio = ?, shared = ?, image = ?, updated_at = ? WHERE id = ?",
          )
          .run(
            input.name,
            input.desc ?? row.desc,
            input.bio ?? row.bio,
            (input.shared ?? row.shared === 1) ? 1 : 0,
            image,
            s.clock.now(),
            row.id,
          );
        return toTemplate(s, getTemplate(s, row.id)!);
      }),

    delete: procedure.input(idSchema).mutation(({ ctx, input }) => {
      require(input, ctx.user.id, "owner");
      s.db.transaction(() => {
        s.db.prepare("DELETE FROM invocations WHERE template_id = ?").run(input);
        s.db.prepare("DELETE FROM templates WHERE id = ?").run(input);
        s.permissions.dropItem("documentTemplate", input);
      })();
      return { id: input };
    }),

    save: procedure
      .input(
        z.object({
          id: idSchema,
          data: z.array(sectionSchema).max(200),
          // The version the list builds on; without it (older clients) the save always lands.
          version: z.number().int().min(0).optional(),
        }),
      )
      .mutation(({ ctx, input }) => {
        require(input.id, ctx.user.id, "editor");
        const guidelines = input.data.filter((sec) => sec.top).length;
        if (guidelines > 1) fail("BAD_REQUEST", "A template has one guidelines section only");
        let version = 0;
        try {
          version = saveSections(s, input.id, input.data, input.version);
        } catch (err) {
          if (err instanceof SectionConflict) fail("CONFLICT", err.message);
          if (err instanceof StaleVersion) fail("PRECONDITION_FAILED", err.message);
          throw err;
        }
        return { id: input.id, sections: input.data.length, version };
      }),

    extractFromDocument: procedure
      .input(
        z.object({
          documentImages: z
            .array(
              z.object({
                url: z.string().regex(/^(data:[^,]{1,200},|https?:\/\/)/, "each document must be a data: URL"),
                page: z.number().int().min(1),
              }),
            )
            .min(1, "at least one document is required")
            .max(50),
          saveTemplate: z.boolean().optional().default(true),
          templateId: idSchema,
          extractionPreferences: z
            .object({
              focusAreas: z.string().max(2000).optional().nullable(),
              specialInstructions: z.string().max(5000).optional().nullable(),
              extractionType: z.enum(["minimal", "standard", "detailed"]).optional().default("standard"),
            })
            .optional()
            .default({ extractionType: "standard" }),
        }),
      )
      .mutation(({ ctx, input }) => {
        require(input.templateId, ctx.user.id, "editor");
        const prefs = {
          extractionType: input.extractionPreferences.extractionType,
          focusAreas: input.extractionPreferences.focusAreas ?? undefined,
          specialInstructions: input.extractionPreferences.specialInstructions ?? undefined,
        };
        const write = input.saveTemplate
          ? async () => {
              // Documents the box cannot read are left out; with none readable the task fails with the reason.
              const read = await Promise.allSettled(input.documentImages.map((d, i) => outlineOfDocument(d.url, i)));
              const outlines = read.flatMap((r) => (r.status === "fulfilled" ? [r.value] : []));
              if (outlines.length === 0) throw (read[0] as PromiseRejectedResult).reason;
              if (!getTemplate(s, input.templateId)) return;
              saveSections(s, input.templateId, sectionsFromOutlines(s, input.templateId, outlines, prefs));
            }
          : null;
        return {
          taskId: s.processing.startTemplateExtraction(
            input.templateId,
            input.documentImages.length,
            write,
            ctx.user.id,
          ),
        };
      }),
  });
}

interface InvocationRow {
  id: string;
  template_id: string | null;
  user_id: string;
  name: string;
  argument: string;
  response: string;
  created_at: number;
  updated_at: number;
}

interface InvocationFileRow {
  id: string;
  invocation_id: string;
  template_id: string | null;
  name: string;
  editor_name: string;
  vector_id: string;
  file_id: string;
  status: string;
  file_ref: string;
  created_at: number;
}

const argumentSchema = z.array(z.object({ id: z.string().min(1).max(128), checked: z.boolean() })).max(2000);
const responseSchema = z
  .array(z.object({ id: z.string().min(1).max(128), response: z.string().max(20_000) }))
  .max(2000);

export function docTemplateInvocationRouter(s: BoxServices) {
  const get = (id: string): InvocationRow | undefined =>
    s.db.prepare("SELECT * FROM invocations WHERE id = ?").get(id) as InvocationRow | undefined;

  /** A user sees their own snapshots and every snapshot of a template they can see. */
  const canSee = (row: InvocationRow, userId: string): boolean =>
    row.user_id === userId ||
    (row.template_id !== null && s.permissions.role("documentTemplate", row.template_id, userId) !== undefined);

  const ownedOrNew = (id: string, userId: string): InvocationRow | undefined => {
    const row = get(id);
    if (row && row.user_id !== userId) fail("FORBIDDEN", "This snapshot belongs to another user");
    return row;
  };

  const templateRef = (docTemplateId: string | undefined | null, userId: string): string | null => {
    if (!docTemplateId || docTemplateId === NEW) return null;
    s.permissions.require("documentTemplate", docTemplateId, userId, "viewer");
    return docTemplateId;
  };

  const ensure = (id: string, userId: string, templateId: string | null, name: string): void => {
    const now = s.clock.now();
    s.db
      .prepare(
        "INSERT OR IGNORE INTO invocations (id, template_id, user_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
      )
      .run(id, templateId, userId, name, now, now);
  };

  const toInvocation = (row: InvocationRow): Record<string, unknown> => {
    const files = s.db
      .prepare("SELECT * FROM invocation_files WHERE invocation_id = ? ORDER BY created_at, rowid")
      .all(row.id) as InvocationFileRow[];
    const argument = fromJson<unknown[]>(row.argument, []);
    return {
      id: row.id,
      generationId: row.id,
      userId: row.user_id,
      name: row.name,
      docTemplateId: row.template_id,
      argument,
      argumentation: argument,
      response: fromJson<unknown[]>(row.response, []),
      files: files.map((f) => ({
        id: f.id,
        fileRef: f.file_ref,
        fileId: f.file_id,
        vectorId: f.vector_id,
        name: f.name,
        status: f.status,
        file: { name: f.name, status: f.status },
      })),
      createdAt: new Date(row.created_at),
      updatedAt: new Date(row.updated_at),
    };
  };

  return router({
    getInvocations: procedure.input(idSchema).query(({ ctx, input }) => {
      if (input === NEW || !s.permissions.role("documentTemplate", input, ctx.user.id)) return [];
      const rows = s.db
        .prepare(`SELECT * FROM invocations WHERE template_id = ? ORDER BY ${NEWEST_FIRST}`)
        .all(input) as InvocationRow[];
      return rows.map((r) => ({
        id: r.id,
        userId: r.user_id,
        name: r.name,
        createdAt: new Date(r.created_at),
        updatedAt: new Date(r.updated_at),
      }));
    }),

    getInvocation: procedure.input(idSchema).query(({ ctx, input }) => {
      const row = input === NEW ? undefined : get(input);
      return row && canSee(row, ctx.user.id) ? toInvocation(row) : null;
    }),

    upsetInvocation: procedure
      .input(
        z.object({
          name: z.string().max(300).optional().default(""),
          docTemplateId: z.string().max(128).optional().nullable(),
          generationId: idSchema.refine((v) => v !== NEW, "generationId must be an identifier"),
          argument: argumentSchema.optional().default([]),
          response: responseSchema.optional().default([]),
        }),
      )
      .mutation(({ ctx, input }) => {
        const existing = ownedOrNew(input.generationId, ctx.user.id);
        const templateId = templateRef(input.docTemplateId, ctx.user.id) ?? existing?.template_id ?? null;
        ensure(input.generationId, ctx.user.id, templateId, input.name);
        s.db
          .prepare(
            "UPDATE invocations SET name = ?, template_id = ?, argument = ?, response = ?, updated_at = ? WHERE id = ?",
          )
          .run(
            input.name,
            templateId,
            toJson(input.argument),
            toJson(input.response),
            s.clock.now(),
            input.generationId,
          );
        return toInvocation(get(input.generationId)!);
      }),

    createFile: procedure
      .input(
        z.object({
          docTemplateId: z.string().max(128).optional().nullable(),
          name: z.string().trim().min(1, "a file name is required").max(300),
          editorName: z.string().max(300).optional().default(""),
          vectorId: idSchema,
          fileId: idSchema,
          status: z.string().max(32).optional().default("loading"),
          invocationId: idSchema.refine((v) => v !== NEW, "invocationId must be an identifier"),
          fileRef: idSchema,
        }),
      )
      .mutation(({ ctx, input }) => {
        const existing = ownedOrNew(input.invocationId, ctx.user.id);
        const templateId = templateRef(input.docTemplateId, ctx.user.id) ?? existing?.template_id ?? null;
        s.permissions.require("vector", input.vectorId, ctx.user.id, "viewer");
        ensure(input.invocationId, ctx.user.id, templateId, input.editorName);
        const id = s.ids.next();
        s.db.transaction(() => {
          // One document per slot: a new one replaces the earlier record.
          s.db
            .prepare("DELETE FROM invocation_files WHERE invocation_id = ? AND file_ref = ?")
            .run(input.invocationId, input.fileRef);
          s.db
            .prepare(
              `INSERT INTO invocation_files (id, invocation_id, template_id, name, editor_name, vector_id, file_id, status, file_ref, created_at)
               VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
            )
            .run(
              id,
              input.invocationId,
              templateId,
              input.name,
              input.editorName,
              input.vectorId,
              input.fileId,
              input.status,
              input.fileRef,
              s.clock.now(),
            );
        })();
        return { id, fileId: input.fileId, fileRef: input.fileRef, status: input.status };
      }),

    deleteFile: procedure
      .input(z.object({ id: idSchema, vectorId: idSchema.optional(), fileId: idSchema.optional() }))
      .mutation(({ ctx, input }) => {
        const row = s.db
          .prepare(
            "SELECT f.*, i.user_id FROM invocation_files f JOIN invocations i ON i.id = f.invocation_id WHERE f.id = ?",
          )
          .get(input.id) as (InvocationFileRow & { user_id: string }) | undefined;
        if (row?.user_id !== ctx.user.id) fail("NOT_FOUND", `No file record ${input.id}`);
        s.db.transaction(() => {
          s.db.prepare("DELETE FROM invocation_files WHERE id = ?").run(row.id);
          s.db
            .prepare("DELETE FROM files WHERE id = ? AND collection_id = ? AND uploaded_by = ?")
            .run(row.file_id, row.vector_id, ctx.user.id);
        })();
        return { id: row.id };
      }),
  });
}
