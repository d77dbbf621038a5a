import type { AnyRouter } from "@trpc/server";
import { AuthError, type RequestAuthenticator } from "../account/authenticate.js";
import type { Request, Route } from "../http/app.js";
import type { LogSink } from "../log.js";
import { serveTrpc } from "./handler.js";
import { sendRequestError, type Identity } from "./trpc.js";

export interface TrpcRouteOptions {
  readonly authenticator: RequestAuthenticator;
  readonly router: AnyRouter;
  readonly log: LogSink;
  readonly logPrefix: string;
  readonly maxBodyBytes: number;
  /** Runs once per authenticated request, before any procedure. */
  readonly onAuthenticated?: (user: Identity) => void;
  /** Runs before every procedure of the batch; a throw fails that call alone. */
  readonly beforeCall?: (path: string) => void;
  /** See `TrpcServeOptions.rewrite`. */
  readonly rewrite?: (paths: readonly string[]) => ((reply: unknown) => unknown) | undefined;
}

/**
 * The procedure endpoint of either server: the request is authenticated once
 * (spending a one-time token once, however many calls the batch holds), then
 * handed to tRPC. A refused request gets one error object for the whole batch.
 */
export function trpcRoutes(opts: TrpcRouteOptions): Route[] {
  const handler = async (r: Request): Promise<void> => {
    let user: Identity;
    try {
      user = await opts.authenticator.authenticate(r.req.headers);
    } catch (err) {
      if (!(err instanceof AuthError)) throw err;
      r.req.resume();
      return sendRequestError(r.res, "UNAUTHORIZED", err.message);
    }
    opts.onAuthenticated?.(user);
    await serveTrpc(r, {
      router: opts.router,
      context: opts.beforeCall ? { user, beforeCall: opts.beforeCall } : { user },
      maxBodyBytes: opts.maxBodyBytes,
      log: opts.log,
      logPrefix: opts.logPrefix,
      rewrite: opts.rewrite,
    });
  };
  const path = /^\/api\/trpc(\/.*)?$/;
  return ["GET", "POST", "PUT", "PATCH", "DELETE"].map((method) => ({ method, path, handler }));
}
