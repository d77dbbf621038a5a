import type { IncomingMessage, ServerResponse } from "node:http";
import type { RequestAuthenticator } from "../account/authenticate.js";
import { createApp, type Route } from "../http/app.js";
import type { CorsPolicy } from "../http/cors.js";
import { trpcRoutes } from "../wire/routes.js";
import { createBoxRouter } from "./routers/index.js";
import { devRoutes } from "./routes/dev.js";
import { ForcedAnswers } from "./routes/devAnswers.js";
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
}

/**
 * The box's HTTP surface. Plain routes (health, storage, development
 * switches) sit beside the procedure endpoint; the chat, upload and
 * generation endpoints join the list from their own modules in routes/.
 */
export function createBoxApp(s: BoxServices, opts: BoxAppOptions): (req: IncomingMessage, res: ServerResponse) => void {
  const forced = opts.devRoutes ? new ForcedAnswers() : undefined;
  const routes: Route[] = [
    ...healthRoutes(s, opts.startedAt),
    ...trpcRoutes({
      authenticator: opts.authenticator,
      router: createBoxRouter(s),
      log: s.log,
      logPrefix: "box trpc",
      maxBodyBytes: opts.maxBodyBytes,
      onAuthenticated: (user) => {
        if (rememberUser(s, user.id) && s.demo) seedUserContent(s, user.id);
      },
      ...(forced ? { rewrite: (paths: readonly string[]) => forced.rewriter(paths) } : {}),
    }),
    ...storageRoutes(s, opts.maxUploadBytes),
    ...(opts.devRoutes ? devRoutes(s) : []),
    ...(forced ? forced.routes() : []),
  ];
  return createApp({ name: "box", log: s.log, cors: opts.cors, routes });
}
