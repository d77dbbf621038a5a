import { z } from "zod";
import { HttpError, readJson, requireJsonContentType, sendJson, type Route } from "../../http/app.js";
import { encodeEnvelope } from "../../wire/envelope.js";

// Development switches for tests of the interface against a box that answers badly, and that
// tells what it was asked to change:
// - any procedure of the box can be made to return any JSON value in place of its own result, or
//   to have its result left out of the batch reply (a short batch), for every user, until reset;
// - every change the box receives (a mutation, or a request other than GET to a plain route) is
//   recorded, and can be read and cleared.

const PROCEDURE_PATH = /^[A-Za-z][A-Za-z0-9]*(\.[A-Za-z][A-Za-z0-9]*)+$/;

const change = z.union([
  z.object({ path: z.string().regex(PROCEDURE_PATH), answer: z.unknown() }).strict(),
  z.object({ path: z.string().regex(PROCEDURE_PATH), omit: z.literal(true) }).strict(),
  z.object({ reset: z.literal(true) }).strict(),
]);

type Forced = { answer: unknown } | { omit: true };

/** One change the box received. */
export interface ReceivedWrite {
  /** A procedure path ("chat.setChat") or "METHOD /path" of a plain route. */
  readonly target: string;
  readonly at: number;
}

export class ForcedAnswers {
  private readonly answers = new Map<string, Forced>();
  private readonly writes: ReceivedWrite[] = [];

  /** `procedures`: the paths the box serves; only those can be switched. */
  constructor(private readonly procedures: ReadonlySet<string>) {}

  apply(body: unknown): void {
    const parsed = change.safeParse(body ?? {});
    if (!parsed.success)
      throw new HttpError(400, `Invalid request: ${parsed.error.issues.map((i) => i.message).join("; ")}`);
    const request = parsed.data;
    if ("reset" in request) {
      this.answers.clear();
      return;
    }
    if (!this.procedures.has(request.path)) throw new HttpError(400, `The box serves no procedure ${request.path}`);
    this.answers.set(request.path, "omit" in request ? { omit: true } : { answer: request.answer });
  }

  /** Records a change the box received. */
  received(target: string): void {
    // Bounded: a test reads the last few seconds, never thousands of changes.
    if (this.writes.length >= 10_000) this.writes.shift();
    this.writes.push({ target, at: Date.now() });
  }

  /** For a batch that calls a switched procedure: puts the forced answers in place of its items. */
  rewriter(paths: readonly string[]): ((reply: unknown) => unknown) | undefined {
    if (!paths.some((path) => this.answers.has(path))) return undefined;
    return (reply) => {
      if (!Array.isArray(reply)) return reply;
      const out: unknown[] = [];
      reply.forEach((item: unknown, i) => {
        const forced = paths[i] === undefined ? undefined : this.answers.get(paths[i]);
        if (!forced) out.push(item);
        else if ("answer" in forced) out.push({ result: { data: encodeEnvelope(forced.answer) } });
      });
      return out;
    };
  }

  routes(): Route[] {
    return [
      {
        method: "POST",
        path: "/dev/answers",
        handler: async ({ req, res }) => {
          requireJsonContentType(req);
          this.apply(await readJson(req, 64 * 1024));
          sendJson(res, 200, { forced: [...this.answers.keys()] });
        },
      },
      {
        method: "GET",
        path: "/dev/writes",
        handler: ({ res }) => sendJson(res, 200, { writes: this.writes }),
      },
      {
        method: "DELETE",
        path: "/dev/writes",
        handler: ({ res }) => {
          this.writes.length = 0;
          sendJson(res, 200, { writes: [] });
        },
      },
    ];
  }
}

/** Wraps routes so every request that is not a read is recorded first. */
export function recordingWrites(forced: ForcedAnswers, routes: Route[]): Route[] {
  return routes.map((route) => ({
    ...route,
    handler: (r) => {
      if (r.method !== "GET" && r.method !== "HEAD" && r.method !== "OPTIONS") {
        const procedures = /^\/api\/trpc\/(.+)$/.exec(r.path);
        if (procedures) for (const path of decodeURIComponent(procedures[1]!).split(",")) forced.received(path);
        else forced.received(`${r.method} ${r.path}`);
      }
      return route.handler(r);
    },
  }));
}
