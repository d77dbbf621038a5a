import { z } from "zod";
import { HttpError, readJson, requireJsonContentType, sendJson, type Route } from "../../http/app.js";
import { encodeEnvelope } from "../../wire/envelope.js";

// A development switch for tests of the interface against a box that answers badly: the listed
// procedures can be made to return any JSON value in place of their own result, for every user,
// until the switch is reset.

export const FORCEABLE_PROCEDURES = ["chat.getLast", "editor.getLast"] as const;

const change = z.union([
  z.object({ path: z.enum(FORCEABLE_PROCEDURES), answer: z.unknown() }).strict(),
  z.object({ reset: z.literal(true) }).strict(),
]);

export class ForcedAnswers {
  private readonly answers = new Map<string, unknown>();

  apply(body: unknown): void {
    const parsed = change.safeParse(body ?? {});
    if (!parsed.success)
      throw new HttpError(400, `Invalid request: ${parsed.error.issues.map((i) => i.message).join("; ")}`);
    if ("reset" in parsed.data) this.answers.clear();
    else this.answers.set(parsed.data.path, parsed.data.answer);
  }

  /** For a batch that calls a switched procedure: puts the forced answers in place of its items. */
  rewriter(paths: readonly string[]): ((reply: unknown) => unknown) | undefined {
    if (!paths.some((path) => this.answers.has(path))) return undefined;
    return (reply) =>
      Array.isArray(reply)
        ? reply.map((item: unknown, i) => {
            const path = paths[i];
            return path !== undefined && this.answers.has(path)
              ? { result: { data: encodeEnvelope(this.answers.get(path)) } }
              : item;
          })
        : reply;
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
    ];
  }
}
