import { z } from "zod";
import { HttpError, readJson, requireJsonContentType, sendJson, type Route } from "../../http/app.js";
import { codeForStatus, fail } from "../../wire/trpc.js";
import type { FailureSwitch } from "../failures.js";

const PROCEDURE_PATH = /^[A-Za-z][A-Za-z0-9]*(\.[A-Za-z][A-Za-z0-9]*)+$/;
const ENDPOINT_PATH = /^\/[A-Za-z0-9._~\-/]*$/;

const armRequest = z.union([
  z.object({ reset: z.literal(true) }).strict(),
  z
    .object({
      target: z.string().min(1).max(200),
      status: z.number().int().min(400).max(599),
      message: z.string().max(2000).optional(),
      count: z.number().int().min(1).max(1000).optional(),
    })
    .strict(),
]);

/** Endpoints whose client reads a refusal's body as the error text itself. */
const TEXT_ANSWERS = new Set(["/api/ai/chat"]);

/**
 * POST /dev/fail: the next `count` calls to a procedure ("chat.getLast") or an
 * endpoint ("/api/upload", or a folder of endpoints such as "/files") fail with
 * `status` and `message`. `{ "reset": true }` disarms everything.
 */
export function failureRoutes(failures: FailureSwitch): Route[] {
  return [
    {
      method: "POST",
      path: "/dev/fail",
      handler: async ({ req, res }) => {
        requireJsonContentType(req);
        const parsed = armRequest.safeParse((await readJson(req, 8 * 1024)) ?? {});
        if (!parsed.success)
          throw new HttpError(
            400,
            `Invalid request: ${parsed.error.issues.map((i) => `${i.path.join(".") || "body"}: ${i.message}`).join("; ")}`,
          );
        const body = parsed.data;
        if ("reset" in body) {
          failures.reset();
          return sendJson(res, 200, { armed: [] });
        }
        const isProcedure = PROCEDURE_PATH.test(body.target);
        if (!isProcedure && !ENDPOINT_PATH.test(body.target)) {
          throw new HttpError(
            400,
            'target must be a procedure path such as "chat.getLast" or an endpoint path such as "/api/upload"',
          );
        }
        if (body.target.startsWith("/dev/")) throw new HttpError(400, "The development routes cannot be made to fail");
        if (isProcedure && !codeForStatus(body.status))
          throw new HttpError(400, `A procedure cannot fail with status ${body.status}`);
        const message = body.message ?? `Failure requested for ${body.target}`;
        failures.arm(body.target.replace(/\/+$/, ""), { status: body.status, message }, body.count ?? 1);
        sendJson(res, 200, { armed: failures.armed() });
      },
    },
  ];
}

/** Makes a procedure call fail when a failure is armed for its path. */
export function procedureFailure(failures: FailureSwitch): (path: string) => void {
  return (path) => {
    const armed = failures.takeProcedure(path);
    if (armed) fail(codeForStatus(armed.status) ?? "INTERNAL_SERVER_ERROR", armed.message);
  };
}

/** Wraps plain routes so an armed failure answers instead of the route. */
export function withEndpointFailures(failures: FailureSwitch, routes: Route[]): Route[] {
  return routes.map((route) => ({
    ...route,
    handler: (r) => {
      const armed = failures.takeEndpoint(r.path);
      if (!armed) return route.handler(r);
      r.req.resume();
      if (TEXT_ANSWERS.has(r.path)) {
        r.res.writeHead(armed.status, { "Content-Type": "text/plain; charset=utf-8", "Cache-Control": "no-store" });
        r.res.end(armed.message);
        return;
      }
      sendJson(r.res, armed.status, { error: armed.message });
    },
  }));
}
