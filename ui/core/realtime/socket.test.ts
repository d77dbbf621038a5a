// @vitest-environment node
import { createServer, type Server as HttpServer } from "node:http";
import type { AddressInfo } from "node:net";
import { Server } from "socket.io";
import type { Socket } from "socket.io-client";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  LOCAL_SOCKET_URL,
  createSocketRegistry,
  getSocketUrl,
  socketOptions,
  type SocketConnectionOptions,
} from "@/core/realtime/socket";

const DEADLINE_MS = 5000;

function once(socket: Socket, event: string): Promise<unknown[]> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no "${event}" within ${DEADLINE_MS} ms`)), DEADLINE_MS);
    socket.once(event, (...args: unknown[]) => {
      clearTimeout(timer);
      resolve(args);
    });
  });
}

describe("getSocketUrl", () => {
  it.each([
    ["http://orvanta.local", "orvanta.local", LOCAL_SOCKET_URL, true],
    ["http://orvanta.local:8080", "orvanta.local", LOCAL_SOCKET_URL, true],
    ["http://192.168.1.20:3001", "orvanta.local", "http://192.168.1.20:3001", false],
    ["https://box.example.org", "orvanta.local", "https://box.example.org", false],
  ])("%s with network name %s goes to %s", (address, name, expected, logs) => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    expect(getSocketUrl(address, name)).toBe(expected);
    expect(log.mock.calls).toEqual(logs ? [["Using localhost:3001 for WebSocket connection in development"]] : []);
    log.mockRestore();
  });

  it("keeps a box reached by its network name in a production build", () => {
    expect(getSocketUrl("http://orvanta.local:8080", "orvanta.local", false)).toBe("http://orvanta.local:8080");
  });
});

describe("socket registry with a scripted connection", () => {
  // A stand-in for a connection: just enough of Socket for the registry.
  function fakeFactory() {
    const made: {
      url: string;
      options: SocketConnectionOptions;
      socket: Socket & { fire(e: string, ...a: unknown[]): void; giveUp(): void; active: boolean };
    }[] = [];
    const factory = (url: string, options: SocketConnectionOptions) => {
      const handlers = new Map<string, ((...a: unknown[]) => void)[]>();
      const managerHandlers = new Map<string, (() => void)[]>();
      const socket = {
        connected: false,
        active: true,
        io: {
          on(event: string, fn: () => void) {
            managerHandlers.set(event, [...(managerHandlers.get(event) ?? []), fn]);
          },
        },
        giveUp() {
          for (const fn of managerHandlers.get("reconnect_failed") ?? []) fn();
        },
        on(event: string, fn: (...a: unknown[]) => void) {
          handlers.set(event, [...(handlers.get(event) ?? []), fn]);
          return socket;
        },
        disconnect: vi.fn(() => {
          socket.connected = false;
          socket.active = false;
          socket.fire("disconnect", "io client disconnect");
          return socket;
        }),
        fire(event: string, ...args: unknown[]) {
          for (const fn of handlers.get(event) ?? []) fn(...args);
        },
      };
      made.push({ url, options, socket: socket as unknown as (typeof made)[number]["socket"] });
      return socket as unknown as Socket;
    };
    return { made, factory };
  }

  it("creates connections with the channel options merged with the caller's", () => {
    const { made, factory } = fakeFactory();
    const registry = createSocketRegistry(factory);
    registry.getSocket("http://box", { timeout: 10000 });
    expect(made[0]!.options).toEqual({ ...socketOptions, timeout: 10000 });
    expect(socketOptions).toMatchObject({
      transports: ["websocket", "polling"],
      reconnection: true,
      reconnectionAttempts: 5,
      reconnectionDelay: 1000,
      reconnectionDelayMax: 5000,
      randomizationFactor: 0.5,
      timeout: 20000,
      autoConnect: true,
    });
  });

  it("shares a connection still being made, and replaces one that gave up or was closed", () => {
    const { made, factory } = fakeFactory();
    const registry = createSocketRegistry(factory);
    const first = registry.getSocket("http://box");
    expect(registry.getSocket("http://box")).toBe(first);
    expect(made).toHaveLength(1);

    made[0]!.socket.giveUp();
    const second = registry.getSocket("http://box");
    expect(second).not.toBe(first);
    expect(made[0]!.socket.disconnect).not.toHaveBeenCalled();

    made[1]!.socket.active = false; // closed before it connected: no "disconnect" is reported
    const third = registry.getSocket("http://box");
    expect(third).not.toBe(second);
    expect(registry.peek("http://box")).toBe(third);
  });

  it("keeps the newer entry when a forgotten connection is closed by its owner", () => {
    const { made, factory } = fakeFactory();
    const registry = createSocketRegistry(factory);
    const first = registry.getSocket("http://box");
    made[0]!.socket.giveUp();
    const second = registry.getSocket("http://box");
    made[0]!.socket.connected = true;
    first.disconnect();
    expect(registry.peek("http://box")).toBe(second);
  });

  it("keeps a dropped connection while it reconnects, and replaces one the box closed", () => {
    const { made, factory } = fakeFactory();
    const registry = createSocketRegistry(factory);
    const socket = registry.getSocket("http://box");
    made[0]!.socket.connected = true;
    expect(registry.getSocket("http://box")).toBe(socket);
    made[0]!.socket.connected = false;
    made[0]!.socket.fire("disconnect", "transport close");
    expect(registry.getSocket("http://box")).toBe(socket);
    made[0]!.socket.active = false;
    made[0]!.socket.fire("disconnect", "io server disconnect");
    expect(registry.peek("http://box")).toBe(socket);
    expect(registry.getSocket("http://box")).not.toBe(socket);
  });
});

describe("socket registry against a Socket.IO server", () => {
  let http: HttpServer;
  let server: Server;
  let url: string;

  beforeAll(async () => {
    http = createServer();
    server = new Server(http, { cors: { origin: "*" } });
    server.on("connection", (socket) => {
      socket.on("get_server_status", () => {
        socket.emit("server_status", { connectedUsers: server.engine.clientsCount, processes: [] });
      });
    });
    await new Promise<void>((resolve) => http.listen(0, "127.0.0.1", resolve));
    url = `http://127.0.0.1:${(http.address() as AddressInfo).port}`;
  });

  afterAll(async () => {
    await new Promise<void>((resolve) => void server.close(() => resolve()));
  });

  const registries: ReturnType<typeof createSocketRegistry>[] = [];
  afterEach(() => {
    for (const r of registries.splice(0)) r.disconnectAll();
  });
  function registry() {
    const r = createSocketRegistry();
    registries.push(r);
    return r;
  }

  it("shares one connection from the moment it is asked for, and answers on it", async () => {
    const reg = registry();
    const socket = reg.getSocket(url);
    expect(socket.connected).toBe(false);
    expect(reg.getSocket(url)).toBe(socket); // still being made: shared, not doubled
    await once(socket, "connect");
    expect(reg.getSocket(url)).toBe(socket);
    const reply = once(socket, "server_status");
    socket.emit("get_server_status");
    expect((await reply)[0]).toEqual({ connectedUsers: 1, processes: [] });
  });

  it("removes an entry the client closes and makes a fresh connection next time", async () => {
    const reg = registry();
    const socket = reg.getSocket(url);
    await once(socket, "connect");
    const closed = once(socket, "disconnect");
    socket.disconnect();
    expect((await closed)[0]).toBe("io client disconnect");
    expect(reg.peek(url)).toBeUndefined();
    const fresh = reg.getSocket(url);
    expect(fresh).not.toBe(socket);
    await once(fresh, "connect");
  });

  it("disconnectSocket and disconnectAll close and forget", async () => {
    const reg = registry();
    const other = `${url}/`; // a second address for the same server
    const a = reg.getSocket(url);
    const b = reg.getSocket(other);
    await Promise.all([once(a, "connect"), once(b, "connect")]);
    reg.disconnectSocket(url);
    expect(a.connected).toBe(false);
    expect(reg.peek(url)).toBeUndefined();
    expect(b.connected).toBe(true);
    reg.disconnectAll();
    expect(b.connected).toBe(false);
    expect(reg.peek(other)).toBeUndefined();
  });
});
