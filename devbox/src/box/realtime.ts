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
}

/** Checks the credentials a socket presents with "identify": the same headers as a box request. */
export type SocketAuthenticator = (headers: IncomingHttpHeaders) => Promise<Identity>;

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
    this.io.emit("task_update", payload);
  }

  processUpdate(record: ProcessRecord): void {
    this.io.emit("process_update", record);
  }

  permissionUpdate(table: string, id: string, userIds: Iterable<string>): void {
    const rooms = [...new Set(userIds)].map(userRoom);
    if (rooms.length > 0) this.io.to(rooms).emit("permission_update", { table, id });
  }

  /** Closes every connection; the HTTP server is closed by its owner. */
  close(): void {
    this.io.disconnectSockets(true);
    this.io.engine.close();
  }
}
