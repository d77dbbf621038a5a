import { z } from "zod";
import { decodeEnvelope, encodeEnvelope } from "../wire/envelope.js";
import { pictureLink } from "./collections.js";
import type { BoxServices } from "./services.js";

export interface TemplateRow {
  id: string;
  name: string;
  desc: string;
  bio: string;
  image: string | null;
  shared: number;
  chunk_lenght: number;
  top_k: number;
  ridondanza: number;
  filter: number;
  created_by: string;
  created_at: number;
  updated_at: number;
}

const timeValue = z
  .union([z.date(), z.number(), z.string().max(64)])
  .nullable()
  .optional();
const field = z
  .object({ id: z.string().trim().min(1).max(128), time: timeValue, name: z.string().max(5000).nullable().optional() })
  .transform((f) => ({ ...f, name: f.name ?? "" }));

/** One section as the template page sends it; a half-typed length (or none) falls back to 1000. */
export const sectionSchema = z
  .object({
    id: z.string().trim().min(1).max(128),
    position: z.number().int().min(0).optional(),
    documentTemplateId: z.string().max(128).nullable().optional(),
    modelId: z.string().max(128).nullable().optional(),
    name: z.string().max(2000).nullable().optional(),
    top: z.boolean().nullable().optional(),
    time: timeValue,
    maxCaracter: z.number().nullable().optional(),
    prompt: z.unknown().optional(),
    argumentation: z.array(field).max(500).nullable().optional(),
    integration: z.array(field).max(500).nullable().optional(),
  })
  .transform((sec) => ({
    ...sec,
    name: sec.name ?? "",
    top: sec.top ?? false,
    modelId: sec.modelId ?? null,
    maxCaracter: Number.isFinite(sec.maxCaracter) ? Math.round(sec.maxCaracter!) : 1000,
    prompt: sec.prompt ?? "",
    argumentation: sec.argumentation ?? [],
    integration: sec.integration ?? [],
  }));

export type Section = z.infer<typeof sectionSchema>;

export function getTemplate(s: BoxServices, id: string): TemplateRow | undefined {
  return s.db.prepare("SELECT * FROM templates WHERE id = ?").get(id) as TemplateRow | undefined;
}

export function createTemplate(s: BoxServices, userId: string, name: string, desc: string): TemplateRow {
  const id = s.ids.next();
  const now = s.clock.now();
  s.db.transaction(() => {
    s.db
      .prepare("INSERT INTO templates (id, name, desc, created_by, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)")
      .run(id, name, desc, userId, now, now);
    s.permissions.grantOwner("documentTemplate", id, userId, now);
  })();
  return getTemplate(s, id)!;
}

export function sections(s: BoxServices, templateId: string): Record<string, unknown>[] {
  const rows = s.db
    .prepare("SELECT body FROM template_sections WHERE template_id = ? ORDER BY position, rowid")
    .all(templateId) as {
    body: string;
  }[];
  return rows.map((r) => decodeEnvelope(JSON.parse(r.body)) as Record<string, unknown>);
}

/** The version of a template's section list: 0 until first saved, one more with every save. */
export function sectionsVersion(s: BoxServices, templateId: string): number {
  const row = s.db.prepare("SELECT version FROM template_versions WHERE template_id = ?").get(templateId) as
    { version: number } | undefined;
  return row?.version ?? 0;
}

/** A save that builds on an older version than the stored one. */
export class StaleVersion extends Error {}

/**
 * Replaces every section of a template, in the given order, and returns the new version. With
 * `basedOn`, the save is refused when someone else saved a newer version in the meantime.
 */
export function saveSections(s: BoxServices, templateId: string, list: readonly Section[], basedOn?: number): number {
  const ids = new Set<string>();
  for (const sec of list) {
    if (ids.has(sec.id)) throw new SectionConflict(`Section ${sec.id} appears twice`);
    ids.add(sec.id);
  }
  const foreign = s.db
    .prepare("SELECT id FROM template_sections WHERE template_id <> ? AND id IN (SELECT value FROM json_each(?))")
    .get(templateId, JSON.stringify([...ids])) as { id: string } | undefined;
  if (foreign) throw new SectionConflict(`Section ${foreign.id} belongs to another template`);
  const insert = s.db.prepare("INSERT INTO template_sections (id, template_id, position, body) VALUES (?, ?, ?, ?)");
  return s.db.transaction(() => {
    const current = sectionsVersion(s, templateId);
    if (basedOn !== undefined && basedOn < current)
      throw new StaleVersion(
        `Someone else saved this template in the meantime (version ${current}; this save builds on version ${basedOn})`,
      );
    s.db.prepare("DELETE FROM template_sections WHERE template_id = ?").run(templateId);
    list.forEach((sec, index) => {
      const stored = { ...sec, documentTemplateId: templateId, position: sec.position ?? index };
      insert.run(sec.id, templateId, index, JSON.stringify(encodeEnvelope(stored)));
    });
    s.db.prepare("UPDATE templates SET updated_at = ? WHERE id = ?").run(s.clock.now(), templateId);
    s.db
      .prepare(
        "INSERT INTO template_versions (template_id, version) VALUES (?, 1) ON CONFLICT (template_id) DO UPDATE SET version = version + 1",
      )
      .run(templateId);
    return current + 1;
  })();
}

export class SectionConflict extends Error {}

export function templateSummary(s: BoxServices, row: TemplateRow): Record<string, unknown> {
  return {
    id: row.id,
    userId: row.created_by,
    name: row.name,
    desc: row.desc,
    image: row.image,
    imageLink: pictureLink(s, row.image),
    shared: row.shared === 1,
    createdAt: new Date(row.created_at),
    updatedAt: new Date(row.updated_at),
  };
}

export function toTemplate(s: BoxServices, row: TemplateRow): Record<string, unknown> {
  const links = s.db
    .prepare(
      `SELECT tv.id, tv.static, c.id AS vector_id, c.name, c.desc FROM template_vectors tv JOIN collections c ON c.id = tv.vector_id
       WHERE tv.template_id = ? ORDER BY tv.rowid`,
    )
    .all(row.id) as { id: string; static: number; vector_id: string; name: string; desc: string }[];
  return {
    ...templateSummary(s, row),
    bio: row.bio,
    version: sectionsVersion(s, row.id),
    chunkLenght: row.chunk_lenght,
    topK: row.top_k,
    ridondanza: row.ridondanza,
    filter: row.filter,
    sectionGroups: sections(s, row.id),
    DocumentTemplateOnVector: links.map((l) => ({
      id: l.id,
      static: l.static === 1,
      vectorId: l.vector_id,
      Vector: { id: l.vector_id, name: l.name, desc: l.desc },
    })),
  };
}

/** A rich-text prompt document holding one paragraph. */
export function promptDoc(text: string): string {
  return JSON.stringify({
    type: "doc",
    content: [{ type: "paragraph", content: text ? [{ type: "text", text }] : [] }],
  });
}
