// The real-time channel to the box: one Socket.IO connection per channel address, shared
// between screens through a registry that lives as long as the page.
import { io, type ManagerOptions, type Socket, type SocketOptions } from "socket.io-client";
import { boxNetworkName } from "@/core/config";

export type SocketConnectionOptions = Partial<ManagerOptions & SocketOptions>;

/** Where the channel goes when the box is addressed by its default local network name. */
export const LOCAL_SOCKET_URL = "http://localhost:3001";

/**
 * The channel address for a box address. In a development build a box reached by its default
 * network name is the development server's, whose channel runs on localhost:3001; a production
 * build always uses the box address itself.
 */
export function getSocketUrl(
  boxAddress: string,
  networkName: string = boxNetworkName,
  development: boolean = import.meta.env.DEV,
): string {
  if (development && networkName !== "" && boxAddress.includes(networkName)) {
    console.log("Using localhost:3001 for WebSocket connection in development");
    return LOCAL_SOCKET_URL;
  }
  return boxAddress;
}

/**
 * Options every registry connection is made with. Reconnection waits 1000 ms, doubled per
 * attempt, varied by up to 50 % either way, never above 5000 ms.
 */
export const socketOptions: Readonly<SocketConnectionOptions> = Object.freeze({
  path: "/socket.io",
  transports: ["websocket", "polling"],
  reconnection: true,
  reconnectionAttempts: 5,
  reconnectionDelay: 1000,
  reconnectionDelayMax: 5000,
  randomizationFactor: 0.5,
  timeout: 20000,
  autoConnect: true,
  // Each registry entry is a connection of its own. Without this, socket.io-client would hand
  // back its own cached manager for the address, with the options of whoever made it first.
  forceNew: true,
});

/** Creates a connection; replaced in tests. */
export type SocketFactory = (url: string, options: SocketConnectionOptions) => Socket;

export interface SocketRegistry {
  getSocket(url: string, extraOptions?: SocketConnectionOptions): Socket;
  disconnectSocket(url: string): void;
  disconnectAll(): void;
  /** The connection held for an address, if any (for diagnostics and tests). */
  peek(url: string): Socket | undefined;
}

export function createSocketRegistry(factory: SocketFactory = io): SocketRegistry {
  const sockets = new Map<string, Socket>();
  // Connections whose reconnection attempts ran out: still "active" to socket.io, but dead.
  const givenUp = new WeakSet<Socket>();

  // Connected, or still being made or remade. Handing out a second connection while the first is
  // still being made would leave the window holding two, and the box counting it twice among the
  // users online.
  const usable = (socket: Socket) => socket.connected || (socket.active && !givenUp.has(socket));

  function getSocket(url: string, extraOptions: SocketConnectionOptions = {}): Socket {
    const held = sockets.get(url);
    if (held && usable(held)) return held;
    // A held entry that is closed or given up is forgotten, not closed: the screen that made it
    // may still be listening to it.
    sockets.delete(url);
    const socket = factory(url, { ...socketOptions, ...extraOptions });
    sockets.set(url, socket);
    socket.io.on("reconnect_failed", () => givenUp.add(socket));
    socket.on("disconnect", (reason: Socket.DisconnectReason) => {
      // Closed by the client itself: forget it, unless a newer connection took its place.
      if (reason === "io client disconnect" && sockets.get(url) === socket) sockets.delete(url);
    });
    return socket;
  }

  function disconnectSocket(url: string): void {
    const socket = sockets.get(url);
    if (!socket) return;
    sockets.delete(url);
    socket.disconnect();
  }

  function disconnectAll(): void {
    const all = [...sockets.values()];
    sockets.clear();
    for (const socket of all) socket.disconnect();
  }

  return { getSocket, disconnectSocket, disconnectAll, peek: (url) => sockets.get(url) };
}

/** The one registry of the client. */
export const socketRegistry: SocketRegistry = createSocketRegistry();

export function getSocket(url: string, extraOptions?: SocketConnectionOptions): Socket {
  return socketRegistry.getSocket(url, extraOptions);
}

export function disconnectSocket(url: string): void {
  socketRegistry.disconnectSocket(url);
}

export function disconnectAll(): void {
  socketRegistry.disconnectAll();
}
