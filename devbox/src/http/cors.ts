import type { IncomingMessage, ServerResponse } from "node:http";

/** The origins the interface runs under: the desktop app's own scheme and the Vite dev server. */
export const DEFAULT_ORIGINS = ["orvanta-app://localhost", "http://localhost:1420"];

const LOOPBACK_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d{1,5})?$/;

export interface CorsPolicy {
  isAllowed(origin: string): boolean;
}

export function createCorsPolicy(origins: readonly string[], allowLoopback: boolean): CorsPolicy {
  const exact = new Set(origins.map((o) => o.replace(/\/+$/, "")));
  return {
    isAllowed: (origin) => exact.has(origin) || (allowLoopback && LOOPBACK_ORIGIN.test(origin)),
  };
}

const ALLOWED_METHODS = "GET, POST, PUT, OPTIONS";
const DEFAULT_ALLOWED_HEADERS = "content-type, authorization, jwt-token, trpc-accept, x-trpc-source";

/**
 * Adds the CORS answer for an allowed origin (credentials included, so the
 * origin is echoed, never "*"). Returns true when the request was a preflight
 * and has been answered.
 */
export function applyCors(
  req: IncomingMessage,
  res: ServerResponse,
  policy: CorsPolicy,
  exposeHeaders: readonly string[] = [],
): boolean {
  const origin = req.headers.origin;
  const allowed = typeof origin === "string" && policy.isAllowed(origin);
  res.setHeader("Vary", "Origin");
  if (allowed) {
    res.setHeader("Access-Control-Allow-Origin", origin);
    res.setHeader("Access-Control-Allow-Credentials", "true");
    if (exposeHeaders.length > 0) res.setHeader("Access-Control-Expose-Headers", exposeHeaders.join(", "));
  }
  const isPreflight = req.method === "OPTIONS" && req.headers["access-control-request-method"] !== undefined;
  if (!isPreflight) return false;
  if (!allowed) {
    res.writeHead(403, { "Content-Type": "text/plain; charset=utf-8" });
    res.end("Origin not allowed");
    return true;
  }
  const requested = req.headers["access-control-request-headers"];
  res.setHeader("Access-Control-Allow-Methods", ALLOWED_METHODS);
  res.setHeader(
    "Access-Control-Allow-Headers",
    typeof requested === "string" && requested ? requested : DEFAULT_ALLOWED_HEADERS,
  );
  res.setHeader("Access-Control-Max-Age", "600");
  if (req.headers["access-control-request-private-network"] === "true") {
    res.setHeader("Access-Control-Allow-Private-Network", "true");
  }
  res.writeHead(204);
  res.end();
  return true;
}
