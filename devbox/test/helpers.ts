import { io, type Socket } from "socket.io-client";
import { startDevbox, type Devbox } from "../src/index.js";
import { decodeEnvelope, encodeEnvelope } from "../src/wire/envelope.js";

/** A devbox for one suite: fast, on free ports, in a temporary directory removed on close. */
export function suiteDevbox(extra: Parameters<typeof startDevbox>[0] = {}): Promise<Devbox> {
  return startDevbox({ fast: true, boxPort: 0, authPort: 0, ...extra });
}

export interface SignedIn {
  token: string;
  link: string;
  sessionToken: string;
  user: { id: string; name: string; email: string };
}

export async function signIn(
  devbox: Devbox,
  name: string,
  email: string,
  extra: Record<string, unknown> = {},
): Promise<SignedIn> {
  const res = await fetch(`${devbox.authUrl}/dev/token`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ name, email, ...extra }),
  });
  if (!res.ok) throw new Error(`dev/token answered ${res.status}: ${await res.text()}`);
  return (await res.json()) as SignedIn;
}

export interface Call {
  path: string;
  input?: unknown;
}

/** Builds the request of one batch exactly as the interface does. */
export function batchRequest(
  base: string,
  kind: "query" | "mutation",
  calls: Call[],
  headers: Record<string, string>,
): [string, RequestInit] {
  const inputs = Object.fromEntries(calls.map((c, i) => [String(i), encodeEnvelope(c.input)]));
  let url = `${base}/api/trpc/${calls.map((c) => c.path).join(",")}?batch=1`;
  if (kind === "query") url += `&input=${encodeURIComponent(JSON.stringify(inputs))}`;
  const init: RequestInit = {
    method: kind === "query" ? "GET" : "POST",
    headers: { "content-type": "application/json", ...headers },
    ...(kind === "mutation" ? { body: JSON.stringify(inputs) } : {}),
  };
  return [url, init];
}

export class CallError extends Error {
  constructor(
    message: string,
    readonly code: string,
    readonly httpStatus: number,
  ) {
    super(message);
  }
}

/** A small procedure client over the wire, for one signed-in user. */
export function client(base: string, auth: Record<string, string>) {
  const send = async (kind: "query" | "mutation", path: string, input?: unknown): Promise<unknown> => {
    const [url, init] = batchRequest(base, kind, [{ path, input }], auth);
    const res = await fetch(url, init);
    const body = await res.json();
    const item = (Array.isArray(body) ? body[0] : body) as { result?: { data: unknown }; error?: unknown };
    if (item.error !== undefined) {
      const shape = decodeEnvelope(item.error) as { message: string; data: { code: string; httpStatus: number } };
      throw new CallError(shape.message, shape.data.code, shape.data.httpStatus);
    }
    return decodeEnvelope(item.result!.data);
  };
  return {
    query: <T = any>(path: string, input?: unknown) => send("query", path, input) as Promise<T>,
    mutate: <T = any>(path: string, input?: unknown) => send("mutation", path, input) as Promise<T>,
  };
}

export const jwtHeader = (token: string): Record<string, string> => ({ "jwt-token": token });

/** Rejects when the promise has not settled in time, so no test can hang. */
export function within<T>(ms: number, promise: Promise<T>, what: string): Promise<T> {
  let timer: NodeJS.Timeout;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer));
}

export function connect(url: string): Socket {
  return io(url, { path: "/socket.io", transports: ["websocket"], reconnection: false, forceNew: true });
}

/** The next event of that name (whose payload passes `accept`), within a deadline. */
export function nextEvent<T = any>(
  socket: Socket,
  event: string,
  accept: (payload: T) => boolean = () => true,
  ms = 3000,
): Promise<T> {
  return within(
    ms,
    new Promise<T>((resolve) => {
      const handler = (payload: T): void => {
        if (!accept(payload)) return;
        socket.off(event, handler);
        resolve(payload);
      };
      socket.on(event, handler);
    }),
    `"${event}"`,
  );
}

/** Tells the box whose connection this is, as the interface does; the box then sends that user's events. */
export async function identify(socket: Socket, token: string): Promise<void> {
  const answer = (await within(3000, socket.emitWithAck("identify", jwtHeader(token)), "the answer to identify")) as {
    ok: boolean;
    error?: string;
  };
  if (!answer.ok) throw new Error(`identify refused: ${answer.error}`);
}

/**
 * Channel connections for one suite, each told the signed-in user's token: `open()` connects,
 * waits for the first status and identifies, so no event is missed; `closeAll()` (after each test)
 * drops every connection opened since.
 */
export function channelConnections(boxUrl: () => string, token: () => string) {
  const open: Socket[] = [];
  return {
    async open(as: string = token()): Promise<Socket> {
      const socket = connect(boxUrl());
      open.push(socket);
      await nextEvent(socket, "server_status");
      await identify(socket, as);
      return socket;
    },
    closeAll(): void {
      for (const socket of open.splice(0)) socket.disconnect();
    },
  };
}
