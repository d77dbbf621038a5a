import type { AnyRouter } from "@trpc/server";
import { fetchRequestHandler } from "@trpc/server/adapters/fetch";
import { HttpError, readBody, type Request as AppRequest } from "../http/app.js";
import type { LogSink } from "../log.js";
import { sendRequestError, type Context } from "./trpc.js";

export const TRPC_ENDPOINT = "/api/trpc";

// Headers about the connection, not the request: the body is handed over whole.
const HOP_BY_HOP = new Set([
  "connection",
  "keep-alive",
  "transfer-encoding",
  "content-length",
  "upgrade",
  "expect",
  "te",
  "trailer",
]);

export interface TrpcServeOptions {
  readonly router: AnyRouter;
  readonly context: Context;
  readonly maxBodyBytes: number;
  readonly log: LogSink;
  readonly logPrefix: string;
  /**
   * A development switch: given a batch's procedure paths, a function that replaces its reply
   * before it is sent, or nothing to send it as tRPC made it.
   */
  readonly rewrite?: (paths: readonly string[]) => ((reply: unknown) => unknown) | undefined;
}

/**
 * Serves one request of the procedure protocol through tRPC's fetch adapter.
 * The body is read here, under the size limit, so an oversized request gets a
 * 413 in the protocol's error shape.
 */
export async function serveTrpc(r: AppRequest, opts: TrpcServeOptions): Promise<void> {
  const { req, res } = r;
  if (r.method !== "GET" && r.method !== "POST") {
    return sendRequestError(
      res,
      "METHOD_NOT_SUPPORTED",
      `Method ${r.method} is not supported: queries use GET, mutations POST`,
      {
        Allow: "GET, POST",
      },
    );
  }
  let body: Buffer | undefined;
  if (r.method === "POST") {
    try {
      body = await readBody(req, opts.maxBodyBytes);
    } catch (err) {
      if (err instanceof HttpError && err.status === 413)
        return sendRequestError(res, "PAYLOAD_TOO_LARGE", err.message);
      throw err;
    }
  }
  const headers = new Headers();
  for (const [name, value] of Object.entries(req.headers)) {
    if (HOP_BY_HOP.has(name)) continue;
    if (typeof value === "string") headers.set(name, value);
    else if (Array.isArray(value)) for (const v of value) headers.append(name, v);
  }
  const request = new Request(new URL(req.url ?? "/", "http://devbox.invalid"), {
    method: r.method,
    headers,
    ...(body ? { body: new Uint8Array(body) } : {}),
  });
  const response = await fetchRequestHandler({
    endpoint: TRPC_ENDPOINT,
    req: request,
    router: opts.router,
    allowBatching: true,
    createContext: () => opts.context,
    onError: ({ error, path }) => {
      if (error.code === "INTERNAL_SERVER_ERROR") opts.log(`${opts.logPrefix} ${path ?? "?"} failed: ${error.message}`);
    },
  });
  const out: Record<string, string> = {};
  response.headers.forEach((value, name) => {
    out[name] = value;
  });
  let text = await response.text();
  const rewrite = opts.rewrite?.(
    decodeURIComponent(new URL(request.url).pathname.slice(TRPC_ENDPOINT.length + 1)).split(","),
  );
  if (rewrite) {
    try {
      text = JSON.stringify(rewrite(JSON.parse(text)));
    } catch {
      // Not JSON: sent as it is.
    }
  }
  res.writeHead(response.status, { ...out, "Cache-Control": "no-store" });
  res.end(text);
}
