import { z } from "zod";
import type { RequestAuthenticator } from "../../account/authenticate.js";
import { fromJson } from "../../db.js";
import { HttpError, readJson, requireJsonContentType, sendJson, type Route } from "../../http/app.js";
import type { TextModel } from "../assistant/model.js";
import { pieces } from "../assistant/script.js";
import { startDocumentGeneration, type GenerationSection } from "../generation.js";
import type { BoxServices } from "../services.js";
import { getTemplate, sections as templateSections } from "../templates.js";
import { authenticated } from "./files.js";

export interface GenerationRouteOptions {
  readonly authenticator: RequestAuthenticator;
  readonly model?: TextModel;
}

const generationRequest = z.object({
  id: z.string().trim().min(1, "the generation id is required").max(128),
  userId: z.string().max(128).optional().nullable(),
});

const copilotRequest = z.object({
  system: z.string().max(20_000).optional().default(""),
  prompt: z.string().min(1, "the prompt is empty").max(200_000),
  stream: z.boolean().optional(),
});

/**
 * The plain text of a stored prompt: rich-text JSON reduced to its text leaves (a mention of a
 * question becomes the user's answer to it, or the question when unanswered), or the text itself.
 */
export function promptText(prompt: unknown, answers: ReadonlyMap<string, string> = new Map()): string {
  const leaves = (node: unknown): string => {
    if (Array.isArray(node)) return node.map(leaves).join("");
    if (node && typeof node === "object") {
      const n = node as {
        type?: unknown;
        text?: unknown;
        content?: unknown;
        attrs?: { id?: unknown; label?: unknown };
      };
      if (n.type === "mention") {
        const answer = typeof n.attrs?.id === "string" ? answers.get(n.attrs.id)?.trim() : undefined;
        return answer || (typeof n.attrs?.label === "string" ? n.attrs.label : "");
      }
      if (typeof n.text === "string") return n.text;
      const inner = leaves(n.content);
      return n.type === "paragraph" || n.type === "heading" ? `${inner} ` : inner;
    }
    return "";
  };
  const tidy = (text: string) => text.replace(/\s+/g, " ").trim();
  if (typeof prompt !== "string") return tidy(leaves(prompt));
  const trimmed = prompt.trim();
  return trimmed.startsWith("{") || trimmed.startsWith("[")
    ? tidy(leaves(fromJson(trimmed, null))) || trimmed
    : trimmed;
}

/** The passages of a snapshot's processed slot documents that best fit each section. */
function slotPassages(
  s: BoxServices,
  invocationId: string,
  queries: readonly string[],
): { passages: string[][]; documents: number } {
  const docs = s.db
    .prepare(
      `SELECT f.file_id, f.vector_id FROM invocation_files f JOIN files x ON x.id = f.file_id AND x.collection_id = f.vector_id
       WHERE f.invocation_id = ? AND f.status IN ('DONE', 'complete')`,
    )
    .all(invocationId) as { file_id: string; vector_id: string }[];
  const used = new Set<number>();
  const passages = queries.map((query) => {
    const picked: string[] = [];
    for (const doc of docs) {
      const hit = s.search.search(doc.vector_id, query, 20).find((h) => h.fileId === doc.file_id && !used.has(h.id));
      if (!hit) continue;
      used.add(hit.id);
      picked.push(hit.text);
    }
    return picked;
  });
  // A document no section's words matched still informs the first section with its opening passage.
  for (const doc of docs) {
    const first = s.db
      .prepare("SELECT rowid AS id, text FROM file_chunks WHERE file_id = ? ORDER BY position LIMIT 1")
      .get(doc.file_id) as { id: number; text: string } | undefined;
    const usedAny = s.db
      .prepare("SELECT rowid AS id FROM file_chunks WHERE file_id = ?")
      .all(doc.file_id)
      .some((r) => used.has((r as { id: number }).id));
    if (first && !usedAny && passages.length > 0) passages[0]!.push(first.text);
  }
  return { passages, documents: docs.length };
}

interface StoredSection {
  name?: string;
  top?: boolean;
  time?: unknown;
  prompt?: unknown;
  argumentation?: { id: string; name?: string }[];
  integration?: { id: string; name?: string }[];
}

const timeOf = (t: unknown): number =>
  t instanceof Date ? t.getTime() : typeof t === "number" ? t : typeof t === "string" ? Date.parse(t) || 0 : 0;

/** The scripted copilot: does what the editor's prompt asks to the text it quotes. */
export function copilotAnswer(prompt: string): string {
  const quoted = /Text to modify: "([\s\S]*)"\s*$/.exec(prompt);
  const text = quoted?.[1]?.trim() ?? "";
  const ask = prompt.toLowerCase();
  if (!text) {
    const topic = prompt.trim().replace(/\s+/g, " ").slice(0, 200);
    return `${topic.charAt(0).toUpperCase()}${topic.slice(1)}: ecco un paragrafo scritto da Vireo. Il testo presenta l'argomento in modo chiaro, con un esempio concreto e una breve conclusione.`;
  }
  const sentence = (t: string): string => {
    const s = t.replace(/\s+/g, " ").trim();
    return `${s.charAt(0).toUpperCase()}${s.slice(1)}${/[.!?]$/.test(s) ? "" : "."}`;
  };
  if (ask.includes("shorter")) {
    const words = text.split(/\s+/);
    return sentence(words.slice(0, Math.max(1, Math.ceil(words.length / 2))).join(" "));
  }
  if (ask.includes("expand"))
    return `${sentence(text)} Per esempio, lo si vede bene nei casi concreti, che mostrano perché conta.`;
  if (ask.includes("simplify")) return sentence(text.split(/[,;]/)[0]!);
  if (ask.includes("tone")) {
    const tone = /more (\w+)/.exec(ask)?.[1] ?? "professional";
    const opener = tone === "casual" ? "Allora, " : tone === "friendly" ? "Ciao! " : "Gentili lettori, ";
    return `${opener}${sentence(text).charAt(0).toLowerCase()}${sentence(text).slice(1)}`;
  }
  return sentence(text);
}

/**
 * Document generation from a template snapshot (POST /api/ai/document-generation,
 * progress as "task_update" events) and the editor's copilot (POST
 * /api/ai/copilot, streamed as "data: " lines ending with "[DONE]").
 */
export function generationRoutes(s: BoxServices, opts: GenerationRouteOptions): Route[] {
  return [
    {
      method: "POST",
      path: "/api/ai/document-generation",
      handler: async ({ req, res }) => {
        const user = await authenticated(opts.authenticator, req);
        requireJsonContentType(req);
        const parsed = generationRequest.safeParse(await readJson(req, 16 * 1024));
        if (!parsed.success)
          throw new HttpError(
            400,
            `Invalid request: ${parsed.error.issues.map((i) => `${i.path.join(".") || "body"}: ${i.message}`).join("; ")}`,
          );
        const { id, userId } = parsed.data;
        if (userId && userId !== user.id)
          throw new HttpError(403, "The request names another user than the one signed in");
        const invocation = s.db.prepare("SELECT * FROM invocations WHERE id = ?").get(id) as
          | {
              id: string;
              template_id: string | null;
              user_id: string;
              name: string;
              argument: string;
              response: string;
            }
          | undefined;
        if (!invocation || invocation.user_id !== user.id)
          throw new HttpError(404, `No snapshot ${id}: save the inputs first`);
        const template = invocation.template_id ? getTemplate(s, invocation.template_id) : undefined;
        if (!template || !s.permissions.role("documentTemplate", template.id, user.id))
          throw new HttpError(404, "The snapshot's template no longer exists");
        const all = templateSections(s, template.id) as StoredSection[];
        const guidelines = all.find((sec) => sec.top);
        const content = all.filter((sec) => !sec.top).sort((a, b) => timeOf(a.time) - timeOf(b.time));
        if (content.length === 0) throw new HttpError(400, "The template has no content sections to write");
        const answers = new Map(
          fromJson<{ id: string; response: string }[]>(invocation.response, []).map((r) => [r.id, r.response]),
        );
        const checked = new Set(
          fromJson<{ id: string; checked: boolean }[]>(invocation.argument, [])
            .filter((a) => a.checked)
            .map((a) => a.id),
        );
        const questions = (sec: StoredSection) =>
          (sec.integration ?? []).map((q) => ({ question: q.name ?? "", answer: answers.get(q.id) ?? "" }));
        const guidance = guidelines ? promptText(guidelines.prompt, answers) : "";
        const briefs = content.map((sec) => promptText(sec.prompt, answers));
        const { passages } = slotPassages(
          s,
          invocation.id,
          content.map((sec, i) => `${sec.name ?? ""} ${briefs[i]}`),
        );
        const sections: GenerationSection[] = content.map((sec, i) => ({
          name: sec.name?.trim() || `Section ${i + 1}`,
          brief: briefs[i]!,
          ...(i === 0 && guidance ? { guidance } : {}),
          answers: [...(i === 0 && guidelines ? questions(guidelines) : []), ...questions(sec)],
          points: (sec.argumentation ?? [])
            .filter((a) => checked.has(a.id))
            .map((a) => a.name?.trim() || "Argomento proposto da Vireo"),
          passages: passages[i] ?? [],
        }));
        const title = invocation.name.trim() || `New ${guidelines?.name?.trim() || template.name}`;
        const taskId = startDocumentGeneration(s, { userId: user.id, title, sections, invocationId: invocation.id });
        sendJson(res, 200, { taskId });
      },
    },
    {
      // For signed-in users only, like every other way to the box's model.
      method: "POST",
      path: "/api/ai/copilot",
      handler: async ({ req, res }) => {
        await authenticated(opts.authenticator, req);
        requireJsonContentType(req);
        const parsed = copilotRequest.safeParse(await readJson(req, 512 * 1024));
        if (!parsed.success)
          throw new HttpError(
            400,
            `Invalid request: ${parsed.error.issues.map((i) => `${i.path.join(".") || "body"}: ${i.message}`).join("; ")}`,
          );
        const controller = new AbortController();
        res.on("close", () => {
          if (!res.writableFinished) controller.abort(new Error("The client stopped the reply"));
        });
        res.writeHead(200, {
          "Content-Type": "text/event-stream; charset=utf-8",
          "Cache-Control": "no-store",
          "X-Content-Type-Options": "nosniff",
        });
        const send = (payload: string): void => {
          if (!controller.signal.aborted && !res.destroyed) res.write(`data: ${payload}\n\n`);
        };
        const work = (async () => {
          try {
            if (opts.model) {
              const turns = [
                ...(parsed.data.system ? [{ role: "system" as const, content: parsed.data.system }] : []),
                { role: "user" as const, content: parsed.data.prompt },
              ];
              for await (const piece of opts.model.stream(turns, controller.signal))
                send(JSON.stringify({ text: piece }));
            } else {
              for (const piece of pieces(copilotAnswer(parsed.data.prompt))) {
                send(JSON.stringify({ text: piece }));
                await s.scheduler.delay(60, controller.signal);
              }
            }
            send("[DONE]");
          } catch (err) {
            if (!controller.signal.aborted) {
              s.log(`box copilot failed: ${err instanceof Error ? err.message : String(err)}`);
              send(JSON.stringify({ error: err instanceof Error ? err.message : "The copilot failed" }));
              send("[DONE]");
            }
          } finally {
            if (!res.destroyed) res.end();
          }
        })();
        s.replies.track(controller, work);
        await work;
      },
    },
  ];
}
