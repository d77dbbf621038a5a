// The template's section list as the page holds it: ordering, numbering, new sections and rows,
// the length field and the mention offers of the prompt editor.

import type { TemplateSection } from "@/core/api/procedures/records";

/** A user input field ("User Input Fields") or a key point ("Key Points"). */
export interface SectionField {
  id: string;
  /** ISO 8601 text. */
  time: string;
  name: string;
}

export interface Section extends TemplateSection {
  id: string;
  position: number;
  documentTemplateId: string;
  modelId: string | null;
  name: string;
  top: boolean;
  time: unknown;
  maxCaracter: number;
  prompt: string;
  integration: SectionField[];
  argumentation: SectionField[];
}

export const DEFAULT_MAX_CHARACTERS = 1000;
export const MIN_MAX_CHARACTERS = 100;
export const MAX_MAX_CHARACTERS = 10_000;

/** A creation time in milliseconds: dates, numbers and date texts; anything else (or none) is 0. */
export function timeOf(time: unknown): number {
  if (time instanceof Date) return Number.isFinite(time.getTime()) ? time.getTime() : 0;
  if (typeof time === "number") return Number.isFinite(time) ? time : 0;
  if (typeof time === "string" && time !== "") {
    const asNumber = Number(time);
    if (Number.isFinite(asNumber)) return asNumber;
    const parsed = Date.parse(time);
    return Number.isFinite(parsed) ? parsed : 0;
  }
  return 0;
}

/** Rows ordered by their creation time (stable for equal times). */
export function byTime<T extends { time?: unknown }>(rows: readonly T[]): T[] {
  return rows
    .map((row, index) => ({ row, index, at: timeOf(row.time) }))
    .sort((a, b) => a.at - b.at || a.index - b.index)
    .map((entry) => entry.row);
}

function fieldsOf(list: unknown): SectionField[] {
  if (!Array.isArray(list)) return [];
  return list.flatMap((item): SectionField[] => {
    if (!item || typeof item !== "object") return [];
    const { id, time, name } = item as { id?: unknown; time?: unknown; name?: unknown };
    if (typeof id !== "string" || id === "") return [];
    const at = timeOf(time);
    return [
      {
        id,
        time: typeof time === "string" ? time : new Date(at).toISOString(),
        name: typeof name === "string" ? name : "",
      },
    ];
  });
}

/** A stored section with every member the page relies on present and of its type. */
export function normaliseSection(stored: TemplateSection, templateId: string, index: number): Section {
  const max = stored.maxCaracter;
  return {
    ...stored,
    id: stored.id,
    position: typeof stored.position === "number" ? stored.position : index,
    documentTemplateId: stored.documentTemplateId ?? templateId,
    modelId: stored.modelId ?? null,
    name: stored.name ?? "",
    top: stored.top === true,
    time: stored.time ?? 0,
    maxCaracter:
      typeof max === "number" && Number.isFinite(max) ? clampMaxCharacters(Math.round(max)) : DEFAULT_MAX_CHARACTERS,
    prompt: typeof stored.prompt === "string" ? stored.prompt : stored.prompt ? JSON.stringify(stored.prompt) : "",
    integration: fieldsOf(stored.integration),
    argumentation: fieldsOf(stored.argumentation),
  };
}

/** The page's order: the guidelines section first, then by creation time (a missing time counts as 0). */
export function orderSections(stored: readonly TemplateSection[], templateId: string): Section[] {
  const sections = stored
    .filter((s) => s && typeof s.id === "string" && s.id !== "")
    .map((s, index) => normaliseSection(s, templateId, index));
  const guidelines = sections.filter((s) => s.top);
  const content = sections.filter((s) => !s.top);
  return [...byTime(guidelines), ...byTime(content)];
}

/** Each content section's number (1-based among the content sections, in list order), by section id. */
export function contentNumbers(sections: readonly Section[]): Map<string, number> {
  const numbers = new Map<string, number>();
  let n = 0;
  for (const section of sections) if (!section.top) numbers.set(section.id, ++n);
  return numbers;
}

/** The first section of a template that has none. */
export function newGuidelinesSection(id: string, templateId: string, now: number): Section {
  return {
    id,
    position: 0,
    documentTemplateId: templateId,
    modelId: null,
    name: "",
    top: true,
    time: new Date(now),
    maxCaracter: DEFAULT_MAX_CHARACTERS,
    prompt: "",
    integration: [],
    argumentation: [],
  };
}

/** A content section added with "Add New Section" to a list of `count` sections. */
export function newContentSection(id: string, templateId: string, count: number, now: number): Section {
  return {
    id,
    position: count,
    documentTemplateId: templateId,
    modelId: null,
    name: "",
    top: false,
    time: now,
    maxCaracter: DEFAULT_MAX_CHARACTERS,
    prompt: "",
    integration: [],
    argumentation: [],
  };
}

export function newField(id: string, now: number): SectionField {
  return { id, time: new Date(now).toISOString(), name: "" };
}

export function clampMaxCharacters(value: number): number {
  return Math.min(MAX_MAX_CHARACTERS, Math.max(MIN_MAX_CHARACTERS, value));
}

/**
 * The stored length for what is typed in "Maximum Characters": an integer from 100 to 10000.
 * Text that is no number keeps the previous value; never NaN, never out of range.
 */
export function maxCharactersFrom(typed: string, previous: number): number {
  const trimmed = typed.trim();
  if (!/^[+-]?\d+([.,]\d*)?$/.test(trimmed)) return previous;
  const value = Math.round(Number(trimmed.replace(",", ".")));
  return Number.isFinite(value) ? clampMaxCharacters(value) : previous;
}

/** A field that a prompt can mention. */
export interface MentionOffer {
  id: string;
  label: string;
}

/**
 * What "@" offers in a section's prompt: the section's own fields with a question, then the
 * guidelines section's not already offered; those whose question holds `query`, ignoring case.
 */
export function mentionOffers(
  own: readonly SectionField[],
  guidelines: readonly SectionField[],
  query: string,
): MentionOffer[] {
  const wanted = query.toLowerCase();
  const offers: MentionOffer[] = [];
  const seen = new Set<string>();
  for (const field of [...byTime(own), ...byTime(guidelines)]) {
    if (seen.has(field.id) || field.name.trim() === "") continue;
    seen.add(field.id);
    if (field.name.toLowerCase().includes(wanted)) offers.push({ id: field.id, label: field.name });
  }
  return offers;
}

/** Whether removing the section would lose something the user wrote. */
export function sectionHasContent(section: Section): boolean {
  if (section.name.trim() !== "") return true;
  if (section.integration.some((f) => f.name.trim() !== "") || section.argumentation.some((f) => f.name.trim() !== ""))
    return true;
  return promptHasText(section.prompt);
}

function promptHasText(prompt: string): boolean {
  if (prompt.trim() === "") return false;
  try {
    const parsed: unknown = JSON.parse(prompt);
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed))
      return /"(text|label)":"[^"]*\S/.exec(JSON.stringify(parsed)) !== null;
    return true;
  } catch {
    return true;
  }
}

/** Plain text of a stored prompt, mentions as "@@" + label + "@@" (to copy it elsewhere). */
export function promptText(prompt: string): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(prompt);
  } catch {
    return prompt;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return prompt;
  const blocks = (parsed as { content?: unknown }).content;
  if (!Array.isArray(blocks)) return "";
  return blocks
    .map((block: { content?: unknown }) =>
      Array.isArray(block?.content)
        ? block.content
            .map((item: { type?: string; text?: string; attrs?: { label?: string } }) =>
              item?.type === "mention" ? `@@${item.attrs?.label ?? ""}@@` : (item?.text ?? ""),
            )
            .join("")
        : "",
    )
    .join("\n");
}

/** The whole list as plain text, for a user to copy what the box refused. */
export function sectionsText(sections: readonly Section[]): string {
  const numbers = contentNumbers(sections);
  return sections
    .map((s) => {
      const lines = [s.top ? `Document Guidelines: ${s.name}` : `Section ${numbers.get(s.id)}: ${s.name}`];
      const prompt = promptText(s.prompt).trim();
      if (prompt) lines.push(prompt);
      for (const f of byTime(s.integration)) if (f.name.trim()) lines.push(`? ${f.name}`);
      for (const f of byTime(s.argumentation)) if (f.name.trim()) lines.push(`- ${f.name}`);
      return lines.join("\n");
    })
    .join("\n\n");
}
