import type { Server as HttpServer } from "node:http";
import { Server } from "socket.io";
import type { CorsPolicy } from "../http/cors.js";
import type { LogSink } from "../log.js";
import type { ProcessRecord, TaskRunner } from "./tasks.js";

/** What the rest of the box tells connected clients. */
export interface BoxEvents {
  taskUpdate(payload: Record<string, unknown> | string): void;
  processUpdate(record: ProcessRecord): void;
}

export interface ServerStatus {
  connectedUsers: number;
  processes: ProcessRecord[];
}

/**
 * The socket channel on /socket.io: presence (users online, running processes)
 * and task progress. Connections carry no credentials, so the handshake is
 * limited to the interface's origins (or none, for non-browser clients).
 */
export class Realtime implements BoxEvents {
  readonly io: Server;

  constructor(server: HttpServer, cors: CorsPolicy, tasks: TaskRunner, log: LogSink) {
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

  /** Closes every connection; the HTTP server is closed by its owner. */
  close(): void {
    this.io.disconnectSockets(true);
    this.io.engine.close();
  }
}
