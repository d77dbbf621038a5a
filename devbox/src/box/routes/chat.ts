import { TRPCError } from "@trpc/server";
import { getHTTPStatusCodeFromError } from "@trpc/server/http";
import type { ServerResponse } from "node:http";
import { z } from "zod";
import type { RequestAuthenticator } from "../../account/authenticate.js";
import { AuthError } from "../../account/authenticate.js";
import { HttpError, readBody, type Route } from "../../http/app.js";
import { FAST_TIME_SCALE } from "../../clock.js";
import type { Identity } from "../../wire/trpc.js";
import { fromJson } from "../../db.js";
import type { ChatTurn, TextModel } from "../assistant/model.js";
import { runScript, type EnabledTools, type ReplyContext, type SearchOutcome } from "../assistant/script.js";
import { ChatStreamWriter, type AssistantMessage } from "../assistant/stream.js";
import { ChatStore } from "../chats.js";
import { getCollection } from "../collections.js";
import { CITATION_TTL_MS, fileAddressPath } from "../fileLinks.js";
import { collectionFolder } from "../files.js";
import { knowledgeGraphSearch } from "../graph.js";
import { startDocumentGeneration } from "../generation.js";
import { messageId } from "../seed.js";
import { runningPluginTools } from "../plugins/tools.js";
import type { BoxServices } from "../services.js";

const id = z.string().trim().min(1, "an id is required").max(128);

const messageSchema = z
  .object({
    id,
    createdAt: z
      .union([z.string().max(64), z.date()])
      .optional()
      .nullable(),
    role: z.enum(["user", "assistant"]),
    content: z.string().max(1_000_000),
    parts: z.array(z.record(z.string(), z.unknown())).max(10_000).optional(),
    experimental_attachments: z
      .array(
        z
          .object({
            url: z.string().max(20_000_000),
            name: z.string().max(1000).optional(),
            contentType: z.string().max(255).optional(),
          })
          .passthrough(),
      )
      .max(50)
      .optional(),
  })
  .passthrough();

const toolFlags = z
  .object({
    web: z.boolean(),
    reasoning: z.boolean(),
    weather: z.boolean(),
    calcolo: z.boolean(),
    fetch: z.boolean(),
    plugins: z.boolean(),
    artifact: z.boolean(),
  })
  .partial();

const chatRequest = z
  .object({
    id,
    messages: z.array(messageSchema).min(1, "the conversation is empty").max(2000),
    user: z.string().max(128).optional().nullable(),
    boxAddress: z.string().max(2048).optional().nullable(),
    enabledTools: toolFlags.optional().nullable(),
    vector: z.array(id).max(100).optional().nullable(),
    chatVectors: z.array(id).max(100).optional().nullable(),
  })
  .passthrough();

type ChatRequest = z.infer<typeof chatRequest>;
type Message = z.infer<typeof messageSchema>;

export interface ChatRouteOptions {
  readonly authenticator: RequestAuthenticator;
  readonly maxBodyBytes: number;
  readonly model?: TextModel;
}

const CHAT_NAME_LENGTH = 60;

/** A chat's name from its first user message: one line, at most 60 characters. */
export function chatNameFrom(text: string): string {
  const line = text.replace(/\s+/g, " ").trim();
  if (line.length <= CHAT_NAME_LENGTH) return line || "Nuova chat";
  const cut = line.lastIndexOf(" ", CHAT_NAME_LENGTH - 1);
  return `${line.slice(0, cut > 20 ? cut : CHAT_NAME_LENGTH - 1)}…`;
}

/** Answers a refused chat request with its reason as plain text: the client shows the body as the error. */
function refuse(res: ServerResponse, status: number, message: string): void {
  res.writeHead(status, { "Content-Type": "text/plain; charset=utf-8", "Cache-Control": "no-store" });
  res.end(message);
}

function localDateTime(ms: number): string {
  const parts = new Intl.DateTimeFormat("sv-SE", {
    timeZone: "Europe/Rome",
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    hourCycle: "h23",
  })
    .format(new Date(ms))
    .replace(" ", "T");
  return parts;
}

function withDates(m: Message): Record<string, unknown> & { id: string } {
  const createdAt = m.createdAt instanceof Date ? m.createdAt : m.createdAt ? new Date(m.createdAt) : undefined;
  return { ...m, ...(createdAt && !Number.isNaN(createdAt.getTime()) ? { createdAt } : {}) };
}

/**
 * POST /api/ai/chat: takes the whole conversation, stores it under the chat id
 * and streams the assistant's reply as typed lines. When the client goes away
 * the reply stops at once and what was written so far is stored.
 */
export function chatRoutes(s: BoxServices, opts: ChatRouteOptions): Route[] {
  const chats = new ChatStore(s.db);

  const search = (userId: string, collectionId: string, query: string): SearchOutcome => {
    if (!s.permissions.role("vector", collectionId, userId)) return { name: undefined, hits: [] };
    const row = s.db.prepare("SELECT name FROM collections WHERE id = ?").get(collectionId) as
      { name: string } | undefined;
    if (!row) return { name: undefined, hits: [] };
    const hits = query.trim() ? s.search.search(collectionId, query, 6) : [];
    return {
      name: row.name,
      // Signed for the user, so that the citation opens in a browser, which sends no header.
      hits: hits.map((h) => {
        const treePath = `${collectionFolder(collectionId)}/${h.relPath}`;
        return {
          ...h,
          address: `${fileAddressPath(treePath)}?${s.links.sign(treePath, userId, CITATION_TTL_MS).query}`,
        };
      }),
    };
  };

  // Realistic pacing at real speed; in fast mode a reply is written at once, yielding only so a stop is noticed.
  const pace = (ms: number, signal: AbortSignal): Promise<void> =>
    s.scheduler.timeScale > FAST_TIME_SCALE
      ? s.scheduler.delay(ms, signal)
      : new Promise((resolve, reject) =>
          setImmediate(() => (signal.aborted ? reject(signal.reason as Error) : resolve())),
        );

  const handle = async (user: Identity, body: ChatRequest, res: ServerResponse, signal: AbortSignal): Promise<void> => {
    const now = s.clock.now();
    const sent = body.messages.map(withDates);
    const lastUser = [...body.messages].reverse().find((m) => m.role === "user");
    if (!lastUser) throw new HttpError(400, "The conversation has no user message to answer");
    let chat = chats.get(body.id);
    if (chat && chat.user_id !== user.id) throw new HttpError(404, `No chat ${body.id}`);
    const firstUser = body.messages.find((m) => m.role === "user")!;
    if (!chat) chat = chats.create(body.id, user.id, chatNameFrom(firstUser.content), now);
    else if (!chat.name?.trim())
      s.db.prepare("UPDATE chats SET name = ? WHERE id = ?").run(chatNameFrom(firstUser.content), chat.id);
    // The question is kept even if the reply never comes.
    chats.saveMessages(chat.id, sent, now);

    const last = sent[sent.length - 1]!;
    const continuation = last.role === "assistant";
    const base: AssistantMessage = continuation
      ? (structuredClone({ parts: [], content: "", ...last }) as unknown as AssistantMessage)
      : { id: messageId(s), createdAt: new Date(now), role: "assistant", content: "", parts: [] };
    res.writeHead(200, {
      "Content-Type": "text/plain; charset=utf-8",
      "Cache-Control": "no-store",
      "X-Content-Type-Options": "nosniff",
    });
    const writer = new ChatStreamWriter(res, signal, base, continuation);
    const tools: EnabledTools = {
      web: true,
      reasoning: true,
      weather: true,
      calcolo: true,
      fetch: true,
      plugins: true,
      artifact: true,
      ...(body.enabledTools ?? {}),
    };
    const chatId = chat.id;
    // The chat's personality joins the assistant's instructions, read anew for every message so a
    // change made in the chat's settings applies to the next one.
    const personality = chat.personality?.trim() ?? "";
    const instructions: ChatTurn[] = personality ? [{ role: "system", content: personality }] : [];
    // The chat-wide collections as the client holds them; a request without them gets the stored ones.
    const chatWide = body.chatVectors ?? fromJson<string[]>(chat.vector_ids, []);
    const ctx: ReplyContext = {
      text: lastUser.content,
      history: [...instructions, ...body.messages.map((m) => ({ role: m.role, content: m.content }))],
      tools,
      collections: [...new Set([...(body.vector ?? []), ...chatWide])],
      personality,
      pause: (ms) => pace(ms, signal),
      localNow: localDateTime(now),
      newId: () => s.ids.next(),
      search: (collectionId, query) => search(user.id, collectionId, query),
      graphSearch: (collectionId, query) =>
        s.permissions.role("vector", collectionId, user.id) && getCollection(s, collectionId)
          ? knowledgeGraphSearch(s.processing.graph(collectionId), query)
          : null,
      startArtifact: (toolCallId, title, description) => {
        const invocationId = s.ids.next();
        const clientId = `artifact-${toolCallId}`;
        const save = (state: object): void => {
          const json = JSON.stringify({
            ...state,
            invocationId,
            clientId,
            lastToolCall: (state as { lastToolCall?: unknown }).lastToolCall ?? { name: "createArtifact" },
          });
          const upsert = s.db.prepare(
            `INSERT INTO artifact_states (chat_id, state_key, user_id, state, viewed_at, updated_at) VALUES (?, ?, ?, ?, NULL, ?)
             ON CONFLICT(chat_id, state_key) DO UPDATE SET state = excluded.state, updated_at = excluded.updated_at`,
          );
          for (const key of [invocationId, clientId]) upsert.run(chatId, key, user.id, json, s.clock.now());
        };
        const taskId = startDocumentGeneration(s, {
          userId: user.id,
          title,
          invocationId,
          clientId,
          sections: ["Introduzione", "Sviluppo", "Conclusioni"].map((name) => ({
            name,
            brief: description,
            answers: [],
            points: [],
          })),
          onState: save,
        });
        save({
          status: "processing",
          taskId,
          isCompleted: false,
          currentSection: null,
          completedSections: [],
          editorId: null,
        });
        return { invocationId, clientId, taskId };
      },
      pluginTools: () => runningPluginTools(s, user.id),
      signal,
      ...(opts.model ? { model: opts.model } : {}),
    };
    const store = (): void => {
      const reply = writer.message;
      const empty = reply.parts.length === 0 && reply.content === "";
      const list = continuation ? [...sent.slice(0, -1), reply] : empty ? sent : [...sent, reply];
      chats.saveMessages(chatId, list, s.clock.now());
    };
    try {
      await runScript(writer, ctx);
    } catch (err) {
      if (!signal.aborted) {
        s.log(`box chat reply failed: ${err instanceof Error ? err.message : String(err)}`);
        writer.error(err instanceof Error ? err.message : "The reply failed");
      }
    } finally {
      store();
      if (!res.destroyed) res.end();
    }
  };

  return [
    {
      method: "POST",
      path: "/api/ai/chat",
      handler: async ({ req, res }) => {
        let user: Identity;
        try {
          user = await opts.authenticator.authenticate(req.headers);
        } catch (err) {
          req.resume();
          if (err instanceof AuthError) return refuse(res, 401, err.message);
          throw err;
        }
        const controller = new AbortController();
        // The client stopping the reply closes the connection: the generation ends with it.
        res.on("close", () => {
          if (!res.writableFinished) controller.abort(new Error("The client stopped the reply"));
        });
        let body: ChatRequest;
        try {
          const raw = await readBody(req, opts.maxBodyBytes);
          const parsed = chatRequest.safeParse(raw.length === 0 ? undefined : JSON.parse(raw.toString("utf8")));
          if (!parsed.success) {
            throw new HttpError(
              400,
              `Invalid chat request: ${parsed.error.issues.map((i) => `${i.path.join(".") || "body"}: ${i.message}`).join("; ")}`,
            );
          }
          body = parsed.data;
          if (body.user && body.user !== user.id)
            throw new HttpError(403, "The request names another user than the one signed in");
        } catch (err) {
          if (err instanceof SyntaxError) return refuse(res, 400, "The request body is not valid JSON");
          if (err instanceof HttpError) return refuse(res, err.status, err.message);
          throw err;
        }
        const work = handle(user, body, res, controller.signal).catch((err: unknown) => {
          if (res.headersSent) throw err;
          if (err instanceof HttpError) return refuse(res, err.status, err.message);
          if (err instanceof TRPCError) return refuse(res, getHTTPStatusCodeFromError(err), err.message);
          throw err;
        });
        s.replies.track(
          controller,
          work.catch(() => {}),
        );
        await work;
      },
    },
  ];
}
