import { z } from "zod";
import { FixedClock } from "../../clock.js";
import { HttpError, readJson, requireJsonContentType, sendJson, type Route } from "../../http/app.js";
import type { BoxServices } from "../services.js";

const healthChange = z
  .object({
    services: z.record(z.string().min(1).max(64), z.string().max(64).nullable()).optional(),
    delayMs: z.number().int().min(0).max(120_000).optional(),
    down: z.boolean().optional(),
    reset: z.boolean().optional(),
  })
  .strict();

const taskBurst = z
  .object({
    updates: z.array(z.record(z.string(), z.unknown())).max(20_000),
    spreadMs: z.number().int().min(0).max(60_000).default(0),
    /** Users who get every update, beside the members of the collection each one names. */
    userIds: z.array(z.string().max(128)).max(100).default([]),
  })
  .strict();

/** The collection a task update is about, as the collection page reads it. */
function collectionOf(update: Record<string, unknown>): string | undefined {
  const data = update.task_data as Record<string, unknown> | undefined;
  const named = [data?.collection_id, data?.collection, update.collection_id];
  return named.find((v): v is string => typeof v === "string" && v !== "");
}

function parse<T>(schema: z.ZodType<T>, body: unknown): T {
  const parsed = schema.safeParse(body ?? {});
  if (!parsed.success)
    throw new HttpError(
      400,
      `Invalid request: ${parsed.error.issues.map((i) => `${i.path.join(".") || "body"}: ${i.message}`).join("; ")}`,
    );
  return parsed.data;
}

/**
 * Development switches, never part of a real box: the health state, and in
 * fast mode the frozen clock. They demand a JSON body, so a web page cannot
 * trigger them without passing the CORS check.
 */
export function devRoutes(s: BoxServices): Route[] {
  const routes: Route[] = [
    {
      method: "POST",
      path: "/dev/health",
      handler: async ({ req, res }) => {
        requireJsonContentType(req);
        s.health.apply(parse(healthChange, await readJson(req, 16 * 1024)));
        sendJson(res, 200, s.health.snapshot());
      },
    },
    {
      method: "POST",
      path: "/dev/idle",
      handler: async ({ req, res }) => {
        requireJsonContentType(req);
        await s.tasks.idle();
        sendJson(res, 200, { running: s.tasks.running().length });
      },
    },
    {
      // A burst of task updates as the box would send them, spread evenly over `spreadMs`: for
      // benchmarks and tests of screens that follow processing. Each goes, as the box's own do, to
      // the members of the collection it names, and to the users listed in `userIds`.
      method: "POST",
      path: "/dev/task-updates",
      handler: async ({ req, res }) => {
        requireJsonContentType(req);
        const { updates, spreadMs, userIds } = parse(taskBurst, await readJson(req, 4 * 1024 * 1024));
        const gap = updates.length > 1 ? spreadMs / updates.length : 0;
        const started = Date.now();
        for (let i = 0; i < updates.length; i++) {
          const due = started + i * gap - Date.now();
          if (due > 0) await new Promise((done) => setTimeout(done, due));
          const collection = collectionOf(updates[i]!);
          s.events.taskUpdate(updates[i]!, {
            users: userIds,
            ...(collection ? { item: { table: "vector" as const, id: collection } } : {}),
          });
        }
        sendJson(res, 200, { sent: updates.length, ms: Date.now() - started });
      },
    },
    {
      // Connections lost as on a flaky network (not closed by the box, so clients reconnect).
      method: "POST",
      path: "/dev/drop-connections",
      handler: async ({ req, res }) => {
        requireJsonContentType(req);
        await readJson(req, 1024);
        sendJson(res, 200, { dropped: s.events.dropConnections?.() ?? 0 });
      },
    },
  ];
  const clock = s.clock;
  if (clock instanceof FixedClock) {
    routes.push({
      method: "POST",
      path: "/dev/clock",
      handler: async ({ req, res }) => {
        requireJsonContentType(req);
        const { advanceMs } = parse(
          z
            .object({
              advanceMs: z
                .number()
                .int()
                .min(0)
                .max(10 * 365 * 24 * 3600 * 1000),
            })
            .strict(),
          await readJson(req, 1024),
        );
        clock.advance(advanceMs);
        sendJson(res, 200, { now: new Date(clock.now()).toISOString() });
      },
    });
  }
  return routes;
}
