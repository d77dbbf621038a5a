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

/** Replaces every section of a template, in the given order. */
export function saveSections(s: BoxServices, templateId: string, list: readonly Section[]): void {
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
  s.db.transaction(() => {
    s.db.prepare("DELETE FROM template_sections WHERE template_id = ?").run(templateId);
    list.forEach((sec, index) => {
      const stored = { ...sec, documentTemplateId: templateId, position: sec.position ?? index };
      insert.run(sec.id, templateId, index, JSON.stringify(encodeEnvelope(stored)));
    });
    s.db.prepare("UPDATE templates SET updated_at = ? WHERE id = ?").run(s.clock.now(), templateId);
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

const CONTENT_TITLES = ["Introduzione", "Contesto", "Analisi", "Proposta", "Tempi e costi", "Conclusioni"];
const SECTION_COUNT = { minimal: 2, standard: 4, detailed: 6 } as const;

/** The sections an extraction produces: a guidelines section, then content sections by the chosen detail. */
export function extractedSections(
  s: BoxServices,
  templateId: string,
  prefs: { extractionType: keyof typeof SECTION_COUNT; focusAreas?: string; specialInstructions?: string },
  documents: number,
): Section[] {
  const now = s.clock.now();
  const focus = (prefs.focusAreas ?? "")
    .split(/[,;\n]/)
    .map((t) => t.trim())
    .filter(Boolean);
  const guidelines: Section = {
    id: s.ids.next(),
    position: 0,
    documentTemplateId: templateId,
    modelId: null,
    name: "Documento estratto",
    top: true,
    time: new Date(now),
    maxCaracter: 1000,
    prompt: promptDoc(
      `Scrivi un documento con la stessa struttura dei ${documents} documenti di partenza.${prefs.specialInstructions ? ` ${prefs.specialInstructions}` : ""}`,
    ),
    argumentation: [],
    integration: [{ id: s.ids.next(), time: new Date(now).toISOString(), name: "A chi è destinato il documento?" }],
  };
  const content = CONTENT_TITLES.slice(0, SECTION_COUNT[prefs.extractionType]).map((title, i): Section => ({
    id: s.ids.next(),
    position: i + 1,
    documentTemplateId: templateId,
    modelId: null,
    name: title,
    top: false,
    time: now + i + 1,
    maxCaracter: 1500,
    prompt: promptDoc(`Scrivi la sezione "${title}" seguendo lo stile dei documenti di partenza.`),
    argumentation: (title === "Analisi" ? focus : []).map((name) => ({
      id: s.ids.next(),
      time: new Date(now).toISOString(),
      name,
    })),
    integration: [],
  }));
  return [guidelines, ...content];
}
