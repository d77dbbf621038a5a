import type { IncomingMessage, ServerResponse } from "node:http";
import type { LogSink } from "../log.js";
import { applyCors, type CorsPolicy } from "./cors.js";

/** An error that becomes an HTTP answer: status plus a message safe to show. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
    /** Headers of the answer, such as "Connection: close" for a body refused unread. */
    readonly headers: Record<string, string> = {},
  ) {
    super(message);
  }
}

export interface Request {
  readonly req: IncomingMessage;
  readonly res: ServerResponse;
  readonly method: string;
  readonly path: string;
  readonly query: URLSearchParams;
  readonly params: Record<string, string>;
}

export type Handler = (r: Request) => Promise<void> | void;

export interface Route {
  readonly method: string;
  /** Exact path, or a pattern whose named groups become `params`. */
  readonly path: string | RegExp;
  readonly handler: Handler;
}

export interface AppOptions {
  readonly name: string;
  readonly log: LogSink;
  readonly cors: CorsPolicy;
  readonly exposeHeaders?: readonly string[];
  readonly routes: readonly Route[];
}

/** A small router: logging, CORS, routing and error answers. */
export function createApp(opts: AppOptions): (req: IncomingMessage, res: ServerResponse) => void {
  return (req, res) => {
    const started = process.hrtime.bigint();
    const url = new URL(req.url ?? "/", "http://devbox.invalid");
    const method = req.method ?? "GET";
    // "close" also comes when the client goes first (a stopped chat reply), so every request gets its line.
    res.on("close", () => {
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      const stopped = res.writableFinished ? "" : " (stopped by the client)";
      // The path alone: queries can carry sign-in links and inputs.
      opts.log(`${opts.name} ${method} ${url.pathname} ${res.statusCode} ${ms.toFixed(1)}ms${stopped}`);
    });
    if (applyCors(req, res, opts.cors, opts.exposeHeaders)) return;
    void dispatch(opts, req, res, method, url).catch((err: unknown) => failRequest(opts, res, err));
  };
}

async function dispatch(
  opts: AppOptions,
  req: IncomingMessage,
  res: ServerResponse,
  method: string,
  url: URL,
): Promise<void> {
  let pathMatched = false;
  for (const route of opts.routes) {
    const params = matchPath(route.path, url.pathname);
    if (!params) continue;
    pathMatched = true;
    if (route.method !== method && !(route.method === "GET" && method === "HEAD")) continue;
    await route.handler({ req, res, method, path: url.pathname, query: url.searchParams, params });
    return;
  }
  if (pathMatched) throw new HttpError(405, `Method ${method} is not allowed on ${url.pathname}`);
  throw new HttpError(404, `Nothing at ${url.pathname}`);
}

function matchPath(pattern: string | RegExp, path: string): Record<string, string> | undefined {
  if (typeof pattern === "string") return pattern === path ? {} : undefined;
  const m = pattern.exec(path);
  return m ? { ...(m.groups ?? {}) } : undefined;
}

function failRequest(opts: AppOptions, res: ServerResponse, err: unknown): void {
  const status = err instanceof HttpError ? err.status : 500;
  const message = err instanceof HttpError ? err.message : "Internal server error";
  if (!(err instanceof HttpError)) opts.log(`${opts.name} error: ${err instanceof Error ? err.message : String(err)}`);
  if (res.headersSent) {
    res.destroy();
    return;
  }
  sendJson(res, status, { error: message }, err instanceof HttpError ? err.headers : {});
}

export function sendJson(
  res: ServerResponse,
  status: number,
  body: unknown,
  headers: Record<string, string> = {},
): void {
  const text = JSON.stringify(body);
  res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Cache-Control": "no-store", ...headers });
  res.end(text);
}

export function sendHtml(
  res: ServerResponse,
  status: number,
  html: string,
  headers: Record<string, string> = {},
): void {
  res.writeHead(status, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store", ...headers });
  res.end(html);
}

/**
 * The refusal of a request whose declared length (Content-Length) is above `limit`, answered at
 * once without reading the body; the connection closes after the answer, so the rest of the body
 * is never taken in. Undefined for a request within the limit or without a declared length.
 */
export function refuseByLength(req: IncomingMessage, limit: number, message: string): HttpError | undefined {
  const declared = Number(req.headers["content-length"]);
  if (!Number.isFinite(declared) || declared <= limit) return undefined;
  return new HttpError(413, message, { Connection: "close" });
}

/**
 * Reads a whole body. One declared larger than `limit` is refused at once, unread; past `limit`
 * bytes of a body without a declared length the rest is drained unread and the request fails
 * with 413 once the client has finished sending, so the client reliably sees the answer instead
 * of a reset connection.
 */
export function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  const refused = refuseByLength(req, limit, `Request body too large: the limit is ${limit} bytes`);
  if (refused) return Promise.reject(refused);
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let tooLarge = false;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit) tooLarge = true;
      if (!tooLarge) chunks.push(chunk);
    });
    req.on("end", () => {
      if (tooLarge) reject(new HttpError(413, `Request body too large: the limit is ${limit} bytes`));
      else resolve(Buffer.concat(chunks));
    });
    req.on("error", reject);
  });
}

/** A JSON request body; `undefined` when the body is empty. */
export async function readJson(req: IncomingMessage, limit: number): Promise<unknown> {
  const body = await readBody(req, limit);
  if (body.length === 0) return undefined;
  try {
    return JSON.parse(body.toString("utf8"));
  } catch {
    throw new HttpError(400, "The request body is not valid JSON");
  }
}

/** Dev routes and JSON APIs demand a JSON content type, which cross-site forms cannot send without a preflight. */
export function requireJsonContentType(req: IncomingMessage): void {
  const type = (req.headers["content-type"] ?? "").split(";")[0]?.trim().toLowerCase();
  if (type !== "application/json") throw new HttpError(415, "Content-Type must be application/json");
}
