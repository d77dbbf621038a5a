import type { IncomingHttpHeaders, Server as HttpServer } from "node:http";
import { Server } from "socket.io";
import type { Identity } from "../wire/trpc.js";
import type { CorsPolicy } from "../http/cors.js";
import type { LogSink } from "../log.js";
import type { ProcessRecord, TaskRunner } from "./tasks.js";

/** What the rest of the box tells connected clients. */
export interface BoxEvents {
  taskUpdate(payload: Record<string, unknown> | string): void;
  processUpdate(record: ProcessRecord): void;
  /** The access list of an item changed; told only to the users it concerns. */
  permissionUpdate(table: string, id: string, userIds: Iterable<string>): void;
  /** Cuts every connection's transport as a network failure would; clients reconnect by themselves. */
  dropConnections?(): number;
}

/** Checks the credentials a socket presents with "identify": the same headers as a box request. */
export type SocketAuthenticator = (headers: IncomingHttpHeaders) => Promise<Identity>;

/** How long the last update of an ended task is still given to a connection that joins. */
export const ENDED_TASK_REPLAY_MS = 10 * 60 * 1000;
const MAX_REPLAYED_TASKS = 500;
const ENDED = new Set(["completed", "failed", "error", "DONE", "cancelled"]);

/** The task id and status of a "task_update" payload, sent as JSON text or as an object. */
function taskOf(payload: Record<string, unknown> | string): { id: string; status: string } | null {
  let value: unknown = payload;
  if (typeof payload === "string") {
    try {
      value = JSON.parse(payload);
    } catch {
      return null;
    }
  }
  const record = value as { task_id?: unknown; status?: unknown } | null;
  if (!record || typeof record.task_id !== "string") return null;
  return { id: record.task_id, status: typeof record.status === "string" ? record.status : "" };
}

/** The room of one user's sockets. */
const userRoom = (userId: string) => `user:${userId}`;

export interface ServerStatus {
  connectedUsers: number;
  processes: ProcessRecord[];
}

/**
 * The socket channel on /socket.io: presence (users online, running processes)
 * and task progress. Connections carry no credentials, so the handshake is
 * limited to the interface's origins (or none, for non-browser clients).
 * A socket may identify its user ("identify" with the headers of a box request)
 * to receive the events meant for that user alone, such as "permission_update".
 */
export class Realtime implements BoxEvents {
  readonly io: Server;
  /** The latest update of each running or recently ended task, replayed to every connection that joins. */
  readonly #latest = new Map<string, { payload: Record<string, unknown> | string; endedAt: number | null }>();

  constructor(
    server: HttpServer,
    cors: CorsPolicy,
    tasks: TaskRunner,
    log: LogSink,
    authenticate?: SocketAuthenticator,
  ) {
    const originAllowed = (origin: string | undefined): boolean => origin === undefined || cors.isAllowed(origin);
    this.io = new Server(server, {
      path: "/socket.io",
      serveClient: false,
      cors: { origin: (origin, cb) => cb(null, originAllowed(origin)), credentials: true },
      allowRequest: (req, cb) => cb(null, originAllowed(req.headers.origin)),
    });
    const status = (): ServerStatus => ({ connectedUsers: this.io.of("/").sockets.size, processes: tasks.running() });

    this.io.on("connection", (socket) => {
      log(`box socket connected (${status().connectedUsers} online)`);
      socket.emit("server_status", status());
      socket.broadcast.emit("user_connected", { connectedUsers: status().connectedUsers });
      socket.on("get_server_status", () => socket.emit("server_status", status()));
      // An update sent while this client was away (a dropped connection, a reopened page) is not lost.
      for (const { payload } of this.#recentTasks()) socket.emit("task_update", payload);
      socket.on("identify", (headers: unknown, ack?: unknown) => {
        const reply = typeof ack === "function" ? (ack as (answer: unknown) => void) : () => undefined;
        if (!authenticate || typeof headers !== "object" || headers === null) {
          reply({ ok: false, error: "Send the headers of a box request" });
          return;
        }
        const given = Object.fromEntries(
          Object.entries(headers).filter((e): e is [string, string] => typeof e[1] === "string"),
        );
        // Only the credential headers count; names are matched as HTTP does, ignoring case.
        const credentials: IncomingHttpHeaders = {};
        for (const [name, value] of Object.entries(given)) {
          const lower = name.toLowerCase();
          if (lower === "jwt-token" || lower === "authorization") credentials[lower] = value;
        }
        authenticate(credentials).then(
          (user) => {
            for (const room of socket.rooms) if (room.startsWith("user:")) void socket.leave(room);
            void socket.join(userRoom(user.id));
            reply({ ok: true, userId: user.id });
          },
          (err: unknown) => reply({ ok: false, error: err instanceof Error ? err.message : "Not signed in" }),
        );
      });
      socket.on("disconnect", (reason) => {
        log(`box socket disconnected: ${reason} (${status().connectedUsers} online)`);
        this.io.emit("user_disconnected", { connectedUsers: status().connectedUsers });
      });
    });
    tasks.onProcessUpdate((record) => this.processUpdate(record));
  }

  taskUpdate(payload: Record<string, unknown> | string): void {
    const task = taskOf(payload);
    if (task) {
      this.#latest.delete(task.id);
      this.#latest.set(task.id, { payload, endedAt: ENDED.has(task.status) ? Date.now() : null });
      if (this.#latest.size > MAX_REPLAYED_TASKS) this.#latest.delete(this.#latest.keys().next().value!);
    }
    this.io.emit("task_update", payload);
  }

  #recentTasks(): { payload: Record<string, unknown> | string }[] {
    const now = Date.now();
    for (const [id, entry] of this.#latest)
      if (entry.endedAt !== null && now - entry.endedAt > ENDED_TASK_REPLAY_MS) this.#latest.delete(id);
    return [...this.#latest.values()];
  }

  processUpdate(record: ProcessRecord): void {
    this.io.emit("process_update", record);
  }

  permissionUpdate(table: string, id: string, userIds: Iterable<string>): void {
    const rooms = [...new Set(userIds)].map(userRoom);
    if (rooms.length > 0) this.io.to(rooms).emit("permission_update", { table, id });
  }

  dropConnections(): number {
    const sockets = [...this.io.of("/").sockets.values()];
    for (const socket of sockets) socket.conn.close();
    return sockets.length;
  }

  /** Closes every connection; the HTTP server is closed by its owner. */
  close(): void {
    this.io.disconnectSockets(true);
    this.io.engine.close();
  }
}
