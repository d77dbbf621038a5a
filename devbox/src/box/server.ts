import type { IncomingMessage, ServerResponse } from "node:http";
import type { RequestAuthenticator } from "../account/authenticate.js";
import { createApp, type Route } from "../http/app.js";
import type { CorsPolicy } from "../http/cors.js";
import { trpcRoutes } from "../wire/routes.js";
import type { TextModel } from "./assistant/model.js";
import { createBoxRouter } from "./routers/index.js";
import { chatRoutes } from "./routes/chat.js";
import { devRoutes } from "./routes/dev.js";
import { servedProcedures } from "../catalog.js";
import { ForcedAnswers, recordingWrites } from "./routes/devAnswers.js";
import { failureRoutes, procedureFailure, withEndpointFailures } from "./routes/failures.js";
import { fileRoutes } from "./routes/files.js";
import { generationRoutes } from "./routes/generation.js";
import { healthRoutes } from "./routes/health.js";
import { storageRoutes } from "./routes/storage.js";
import { rememberUser, seedUserContent } from "./seed.js";
import type { BoxServices } from "./services.js";

export interface BoxAppOptions {
  readonly authenticator: RequestAuthenticator;
  readonly cors: CorsPolicy;
  readonly maxBodyBytes: number;
  readonly maxUploadBytes: number;
  readonly devRoutes: boolean;
  readonly startedAt: number;
  /** A real model for plain replies and the copilot; without one the assistant is scripted. */
  readonly model?: TextModel;
}

/** What the box serves: every procedure path, and every plain route by method and path (a pattern's source). */
export interface BoxSurface {
  readonly procedures: readonly string[];
  readonly routes: readonly { readonly method: string; readonly path: string }[];
}

export interface BoxApp {
  readonly handler: (req: IncomingMessage, res: ServerResponse) => void;
  readonly surface: BoxSurface;
}

/**
 * The box's HTTP surface. Plain routes (health, chat, files, generation,
 * storage) sit beside the procedure endpoint, each group in its own module
 * of routes/; the development switches come last.
 */
export function createBoxApp(s: BoxServices, opts: BoxAppOptions): BoxApp {
  const model = opts.model ? { model: opts.model } : {};
  const forced = opts.devRoutes ? new ForcedAnswers(new Set(Object.keys(servedProcedures().box))) : undefined;
  const endpoints = withEndpointFailures(s.failures, [
    ...healthRoutes(s, opts.startedAt),
    ...chatRoutes(s, { authenticator: opts.authenticator, maxBodyBytes: opts.maxBodyBytes, ...model }),
    ...fileRoutes(s, { authenticator: opts.authenticator, maxUploadBytes: opts.maxUploadBytes }),
    ...generationRoutes(s, { authenticator: opts.authenticator, ...model }),
    ...storageRoutes(s, opts.maxUploadBytes),
  ]);
  const router = createBoxRouter(s);
  const procedureRoutes = trpcRoutes({
    authenticator: opts.authenticator,
    router,
    log: s.log,
    logPrefix: "box trpc",
    maxBodyBytes: opts.maxBodyBytes,
    onAuthenticated: (user) => {
      if (rememberUser(s, user.id) && s.demo) seedUserContent(s, user.id);
    },
    ...(opts.devRoutes ? { beforeCall: procedureFailure(s.failures) } : {}),
    ...(forced ? { rewrite: (paths: readonly string[]) => forced.rewriter(paths) } : {}),
  });
  const plain: Route[] = [
    ...endpoints,
    ...(opts.devRoutes ? [...devRoutes(s), ...failureRoutes(s.failures)] : []),
    ...(forced ? forced.routes() : []),
  ];
  const served: Route[] = [...endpoints, ...procedureRoutes];
  const routes: Route[] = [...(forced ? recordingWrites(forced, served) : served), ...plain.slice(endpoints.length)];
  return {
    handler: createApp({ name: "box", log: s.log, cors: opts.cors, routes }),
    surface: {
      procedures: Object.keys(router._def.procedures),
      routes: plain.map((r) => ({ method: r.method, path: typeof r.path === "string" ? r.path : r.path.source })),
    },
  };
}
