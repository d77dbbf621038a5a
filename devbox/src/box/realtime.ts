import type { IncomingHttpHeaders, Server as HttpServer } from "node:http";
import { Server } from "socket.io";
import type { Identity } from "../wire/trpc.js";
import type { CorsPolicy } from "../http/cors.js";
import type { LogSink } from "../log.js";
import type { ItemTable } from "./permissions.js";
import type { ProcessRecord, TaskRunner } from "./tasks.js";

/**
 * Who an event is for: the users named, and every user on the access list of the item
 * (a collection's or a template's members), looked up when the event is sent or replayed.
 */
export interface Audience {
  readonly users?: readonly (string | null | undefined)[];
  readonly item?: { readonly table: ItemTable; readonly id: string };
}

/** The users on an item's access list. */
export type MemberLookup = (table: ItemTable, id: string) => readonly string[];

/** What the rest of the box tells connected clients. */
export interface BoxEvents {
  /** A task's progress, to the sockets of its audience only. */
  taskUpdate(payload: Record<string, unknown> | string, audience: Audience): void;
  processUpdate(record: ProcessRecord, audience: Audience): void;
  /** The access list of an item changed; told only to the users it concerns. */
  permissionUpdate(table: string, id: string, userIds: Iterable<string>): void;
  /** Cuts every connection's transport as a network failure would; clients reconnect by themselves. */
  dropConnections?(): number;
}

/** Checks the credentials a socket presents with "identify": the same headers as a box request. */
export type SocketAuthenticator = (headers: IncomingHttpHeaders) => Promise<Identity>;

/** How long the last update of an ended task is still given to a user's connection that identifies. */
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

/** What the box keeps on a socket: the user it identified as. */
interface SocketData {
  userId?: string;
}

interface Latest {
  payload: Record<string, unknown> | string;
  endedAt: number | null;
  audience: Audience;
}

/**
 * The socket channel on /socket.io: presence (users online) for every
 * connection, and for a connection that has said who its user is ("identify"
 * with the headers of a box request) that user's own events: the progress of
 * tasks on their items and of the collections and templates they are members
 * of, their running processes, and "permission_update". Connections carry no
 * credentials, so the handshake is limited to the interface's origins (or
 * none, for non-browser clients); a connection that never identifies hears
 * the count of users online and nothing else.
 */
export class Realtime implements BoxEvents {
  readonly io: Server;
  /** The latest update of each running or recently ended task, replayed to its audience when they identify. */
  readonly #latest = new Map<string, Latest>();

  constructor(
    server: HttpServer,
    cors: CorsPolicy,
    private readonly tasks: TaskRunner,
    log: LogSink,
    private readonly members: MemberLookup,
    authenticate?: SocketAuthenticator,
  ) {
    const originAllowed = (origin: string | undefined): boolean => origin === undefined || cors.isAllowed(origin);
    this.io = new Server(server, {
      path: "/socket.io",
      serveClient: false,
      cors: { origin: (origin, cb) => cb(null, originAllowed(origin)), credentials: true },
      allowRequest: (req, cb) => cb(null, originAllowed(req.headers.origin)),
    });
    const online = (): number => this.io.of("/").sockets.size;
    /** Presence for everyone; the processes only of the socket's own user. */
    const status = (userId: string | undefined): ServerStatus => ({
      connectedUsers: online(),
      processes: userId === undefined ? [] : this.#processesOf(userId),
    });
    const userOf = (socket: { data: unknown }): string | undefined => (socket.data as SocketData).userId;

    this.io.on("connection", (socket) => {
      log(`box socket connected (${online()} online)`);
      socket.emit("server_status", status(undefined));
      socket.broadcast.emit("user_connected", { connectedUsers: online() });
      socket.on("get_server_status", () => socket.emit("server_status", status(userOf(socket))));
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
            (socket.data as SocketData).userId = user.id;
            void socket.join(userRoom(user.id));
            reply({ ok: true, userId: user.id });
            socket.emit("server_status", status(user.id));
            // An update sent while this client was away (a dropped connection, a reopened page) is not lost.
            for (const { payload } of this.#recentTasksOf(user.id)) socket.emit("task_update", payload);
          },
          (err: unknown) => {
            // A refused identification leaves the socket anonymous, whoever it was before.
            for (const room of socket.rooms) if (room.startsWith("user:")) void socket.leave(room);
            delete (socket.data as SocketData).userId;
            reply({ ok: false, error: err instanceof Error ? err.message : "Not signed in" });
          },
        );
      });
      socket.on("disconnect", (reason) => {
        log(`box socket disconnected: ${reason} (${online()} online)`);
        this.io.emit("user_disconnected", { connectedUsers: online() });
      });
    });
    tasks.onProcessUpdate((record, audience) => this.processUpdate(record, audience));
  }

  /** The users an audience names now: those listed and the item's current members. */
  #usersOf(audience: Audience): Set<string> {
    const users = new Set<string>();
    for (const user of audience.users ?? []) if (user) users.add(user);
    if (audience.item) for (const user of this.members(audience.item.table, audience.item.id)) users.add(user);
    return users;
  }

  #emitTo(audience: Audience, event: string, payload: unknown): void {
    const rooms = [...this.#usersOf(audience)].map(userRoom);
    if (rooms.length > 0) this.io.to(rooms).emit(event, payload);
  }

  taskUpdate(payload: Record<string, unknown> | string, audience: Audience): void {
    const task = taskOf(payload);
    if (task) {
      this.#latest.delete(task.id);
      this.#latest.set(task.id, { payload, endedAt: ENDED.has(task.status) ? Date.now() : null, audience });
      if (this.#latest.size > MAX_REPLAYED_TASKS) this.#latest.delete(this.#latest.keys().next().value!);
    }
    this.#emitTo(audience, "task_update", payload);
  }

  #recentTasksOf(userId: string): Latest[] {
    const now = Date.now();
    for (const [id, entry] of this.#latest)
      if (entry.endedAt !== null && now - entry.endedAt > ENDED_TASK_REPLAY_MS) this.#latest.delete(id);
    return [...this.#latest.values()].filter((entry) => this.#usersOf(entry.audience).has(userId));
  }

  #processesOf(userId: string): ProcessRecord[] {
    return this.tasks
      .runningWithAudience()
      .filter(({ audience }) => this.#usersOf(audience).has(userId))
      .map(({ record }) => record);
  }

  processUpdate(record: ProcessRecord, audience: Audience): void {
    this.#emitTo(audience, "process_update", record);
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
