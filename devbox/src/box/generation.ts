import { createEditorDocument } from "./routers/editor.js";
import type { BoxServices } from "./services.js";

export interface GenerationSection {
  name: string;
  /** What the section is about (the template's prompt text, or the request). */
  brief: string;
  /** Answers to the section's questions. */
  answers: { question: string; answer: string }[];
  /** Key points chosen for the section. */
  points: string[];
  /** The document's overall guidelines, given to its first section. */
  guidance?: string;
  /** Passages of the user's documents that the section draws on. */
  passages?: string[];
}

export interface GenerationRequest {
  userId: string;
  title: string;
  sections: GenerationSection[];
  invocationId: string;
  clientId?: string;
  /** Told of every progress step, so a chat can keep the state of its document tool. */
  onState?: (state: GenerationState) => void;
}

export interface GenerationState {
  status: "processing" | "completed" | "failed";
  taskId: string;
  currentSection: string | null;
  completedSections: string[];
  editorId: string | null;
  lastToolCall: { name: string; args: Record<string, unknown> } | null;
  isCompleted: boolean;
  error?: string;
}

const escapeHtml = (text: string): string =>
  text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

/** The body of one section: what was asked, the answers and the chosen points, as a reader would want them. */
function sectionHtml(section: GenerationSection, title: string): string {
  const paragraphs = [
    `<h2>${escapeHtml(section.name)}</h2>`,
    `<p>${escapeHtml(
      section.brief.trim()
        ? `${section.brief.trim()} Questa sezione del documento «${title}» raccoglie i punti essenziali in modo chiaro e ordinato.`
        : `Questa sezione del documento «${title}» presenta ${section.name.toLowerCase()} in modo chiaro e ordinato.`,
    )}</p>`,
  ];
  if (section.guidance?.trim()) paragraphs.push(`<p>${escapeHtml(section.guidance.trim())}</p>`);
  for (const a of section.answers.filter((x) => x.answer.trim())) {
    paragraphs.push(`<p><strong>${escapeHtml(a.question)}</strong> ${escapeHtml(a.answer.trim())}</p>`);
  }
  if (section.points.length > 0)
    paragraphs.push(`<ul>${section.points.map((p) => `<li>${escapeHtml(p)}</li>`).join("")}</ul>`);
  for (const passage of section.passages ?? [])
    paragraphs.push(`<blockquote><p>${escapeHtml(passage.trim())}</p></blockquote>`);
  return paragraphs.join("\n");
}

/**
 * Writes a document section by section as a background task, reporting each
 * step as a "task_update" (JSON text, which every listener of generations
 * reads), and ends by creating the editor document.
 */
export function startDocumentGeneration(s: BoxServices, req: GenerationRequest): string {
  const audience = { users: [req.userId] };
  const { id } = s.tasks.start("document_generation", `Document ${req.title}`, audience, async (task) => {
    const state: GenerationState = {
      status: "processing",
      taskId: task.id,
      currentSection: null,
      completedSections: [],
      editorId: null,
      lastToolCall: null,
      isCompleted: false,
    };
    const total = req.sections.length;
    const update = (status: string, message: string, extra: Record<string, unknown> = {}, progress?: number): void => {
      req.onState?.({ ...state, completedSections: [...state.completedSections] });
      const data: Record<string, unknown> = {
        invocation_id: req.invocationId,
        message,
        progress: progress ?? Math.round((state.completedSections.length / Math.max(1, total)) * 95),
        totalSections: total,
        ...extra,
      };
      if (req.clientId) data.client_id = req.clientId;
      s.events.taskUpdate(
        JSON.stringify({
          task_id: task.id,
          task_name: "document_generation",
          status,
          ...(req.clientId ? { client_id: req.clientId } : {}),
          message,
          error: state.error ?? null,
          task_data: data,
        }),
        audience,
      );
    };
    try {
      await task.sleep(400);
      update("processing", "Preparing document generation...", {}, 1);
      const body: string[] = [`<h1>${escapeHtml(req.title)}</h1>`];
      for (const [i, section] of req.sections.entries()) {
        const where = { currentSection: i + 1, sectionName: section.name };
        state.currentSection = section.name;
        update("section_generation_start", `Writing section ${i + 1} of ${total}: ${section.name}`, where);
        await task.sleep(500);
        state.lastToolCall = { name: "documentSearch", args: { query: section.name } };
        update("tool_call_start", `AI sta usando: documentSearch`, {
          ...where,
          toolName: "documentSearch",
          args: { query: section.name },
        });
        await task.sleep(600);
        update("tool_call_complete", `documentSearch completed`, { ...where, toolName: "documentSearch" });
        await task.sleep(500);
        update("generation_progress", `Writing ${section.name}...`, where);
        await task.sleep(700);
        body.push(sectionHtml(section, req.title));
        state.completedSections.push(section.name);
        state.currentSection = null;
        update("section_complete", `Section ${section.name} completed`, where);
      }
      const editorId = createEditorDocument(s, req.userId, req.title, { data: body.join("\n") });
      Object.assign(state, { status: "completed", editorId, isCompleted: true, lastToolCall: null });
      update(
        "completed",
        `Document generated: /inter/editor/${editorId}`,
        {
          editorId,
          editorUrl: `/inter/editor/${editorId}`,
          stats: { sectionsGenerated: req.sections.map((sec) => ({ name: sec.name })) },
        },
        100,
      );
    } catch (err) {
      if (task.signal.aborted) throw err;
      state.status = "failed";
      state.error = err instanceof Error ? err.message : "Document generation failed";
      update("failed", state.error, { error: state.error }, 0);
      throw err;
    }
  });
  return id;
}
