// A real HTTP server on 127.0.0.1 for tests: records every request exactly as it arrived and
// answers with whatever the test scripts.

import { createServer, type IncomingHttpHeaders, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface RecordedRequest {
  method: string;
  /** Path and query, as sent. */
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

export interface ScriptedReply {
  status?: number;
  headers?: Record<string, string>;
  body?: string;
  /** Sends the head, then the body this many milliseconds later. */
  bodyDelayMs?: number;
}

/** Answers a request; `"hang"` never answers (until the server closes). */
export type Responder = (request: RecordedRequest) => ScriptedReply | "hang" | Promise<ScriptedReply | "hang">;

export interface RecordingServer {
  /** Base address, without a trailing slash. */
  url: string;
  requests: RecordedRequest[];
  close(): Promise<void>;
}

function send(res: ServerResponse, reply: ScriptedReply): void {
  res.writeHead(reply.status ?? 200, { "content-type": "application/json", ...reply.headers });
  if (reply.bodyDelayMs === undefined) {
    res.end(reply.body ?? "");
    return;
  }
  res.flushHeaders();
  setTimeout(() => res.end(reply.body ?? ""), reply.bodyDelayMs);
}

export async function startRecordingServer(respond: Responder): Promise<RecordingServer> {
  const requests: RecordedRequest[] = [];
  // Batches have no size limit, so neither may the request line.
  const server = createServer({ maxHeaderSize: 4 * 1024 * 1024 }, (req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      const recorded: RecordedRequest = {
        method: req.method ?? "",
        url: req.url ?? "",
        headers: req.headers,
        body: Buffer.concat(chunks).toString("utf8"),
      };
      requests.push(recorded);
      void Promise.resolve(respond(recorded)).then(
        (reply) => {
          if (reply !== "hang") send(res, reply);
        },
        (error: unknown) => send(res, { status: 599, body: String(error) }),
      );
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/** The procedure paths of a recorded batch request, in call order. */
export function batchPaths(request: RecordedRequest): string[] {
  const path = new URL(request.url, "http://x").pathname;
  return decodeURIComponent(path.replace(/^.*\/api\/trpc\//, "")).split(",");
}

/** The input object of a recorded batch: from the query string of a GET, the body of a POST. */
export function batchInput(request: RecordedRequest): unknown {
  if (request.method === "POST") return JSON.parse(request.body);
  const input = new URL(request.url, "http://x").searchParams.get("input");
  return input === null ? undefined : JSON.parse(input);
}

/** A reply item whose result is `value` as plain JSON. */
export function resultItem(value: unknown): unknown {
  return { result: { data: { json: value } } };
}

export function errorItem(message: string, code: string, httpStatus: number, numericCode = -32603): unknown {
  return { error: { json: { message, code: numericCode, data: { code, httpStatus } } } };
}
