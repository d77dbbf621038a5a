import { useEffect, useReducer } from "react";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { SocketEvents, type ProcessRecord, type ServerStatus } from "@/core/realtime/events";
import { getSocket, getSocketUrl } from "@/core/realtime/socket";

/** How long a finished process stays listed after its last update. */
export const FINISHED_PROCESS_LINGER_MS = 5000;

export interface ServerStatusState {
  connectedUsers: number;
  processes: ProcessRecord[];
  isConnected: boolean;
  isConnecting: boolean;
}

export const initialServerStatus: ServerStatusState = {
  connectedUsers: 0,
  processes: [],
  isConnected: false,
  isConnecting: true,
};

type Action =
  | { type: "reset"; connecting: boolean }
  | { type: "connected" }
  | { type: "disconnected" }
  | { type: "connectError" }
  | { type: "status"; status: ServerStatus }
  | { type: "users"; delta: 1 | -1 }
  | { type: "process"; process: ProcessRecord }
  | { type: "removeProcess"; id: string };

export function serverStatusReducer(state: ServerStatusState, action: Action): ServerStatusState {
  switch (action.type) {
    case "reset":
      return { ...initialServerStatus, isConnecting: action.connecting };
    case "connected":
      return { ...state, isConnected: true, isConnecting: false };
    case "disconnected":
      return { ...state, isConnected: false, isConnecting: false, connectedUsers: 0, processes: [] };
    case "connectError":
      return { ...state, isConnecting: false };
    case "status":
      return {
        ...state,
        connectedUsers: toCount(action.status?.connectedUsers),
        processes: listedProcesses(action.status),
      };
    case "users":
      return { ...state, connectedUsers: Math.max(0, state.connectedUsers + action.delta) };
    case "process": {
      const index = state.processes.findIndex((p) => p.id === action.process.id);
      const processes =
        index === -1
          ? [...state.processes, action.process]
          : state.processes.map((p, i) => (i === index ? action.process : p));
      return { ...state, processes };
    }
    case "removeProcess":
      return { ...state, processes: state.processes.filter((p) => p.id !== action.id) };
  }
}

function toCount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.max(0, value) : 0;
}

function isProcessRecord(value: unknown): value is ProcessRecord {
  return typeof value === "object" && value !== null && "id" in value;
}

/** The processes of a status report; an entry that is not a process record (null) counts as missing. */
function listedProcesses(status: ServerStatus | null | undefined): ProcessRecord[] {
  const processes: unknown = status?.processes;
  return Array.isArray(processes) ? processes.filter(isProcessRecord) : [];
}

/**
 * Users online and running processes of the box, from the shared real-time connection.
 * Leaving removes only this accessor's handlers; the connection stays open.
 */
export function useServerStatus(): ServerStatusState {
  const { boxAddress } = useBoxAddress();
  const [state, dispatch] = useReducer(serverStatusReducer, initialServerStatus);

  useEffect(() => {
    if (!boxAddress) {
      dispatch({ type: "reset", connecting: false });
      return;
    }
    dispatch({ type: "reset", connecting: true });
    const socket = getSocket(getSocketUrl(boxAddress));
    // The processes seen so far, to tell a listed one from a new one before the state settles.
    const listed = new Set<string>();
    const removals = new Map<string, ReturnType<typeof setTimeout>>();

    const cancelRemoval = (id: string) => {
      const timer = removals.get(id);
      if (timer !== undefined) clearTimeout(timer);
      removals.delete(id);
    };
    const cancelAllRemovals = () => {
      for (const timer of removals.values()) clearTimeout(timer);
      removals.clear();
    };

    const onConnect = () => dispatch({ type: "connected" });
    const onDisconnect = () => {
      cancelAllRemovals();
      listed.clear();
      dispatch({ type: "disconnected" });
    };
    const onConnectError = () => dispatch({ type: "connectError" });
    const onServerStatus = (status: ServerStatus) => {
      cancelAllRemovals();
      listed.clear();
      for (const p of listedProcesses(status)) listed.add(p.id);
      dispatch({ type: "status", status });
    };
    const onUserConnected = () => dispatch({ type: "users", delta: 1 });
    const onUserDisconnected = () => dispatch({ type: "users", delta: -1 });
    const onProcessUpdate = (process: ProcessRecord) => {
      if (!isProcessRecord(process)) return;
      const wasListed = listed.has(process.id);
      listed.add(process.id);
      // A later update supersedes a removal still pending for the same process.
      cancelRemoval(process.id);
      dispatch({ type: "process", process });
      if (wasListed && process.status !== "running") {
        removals.set(
          process.id,
          setTimeout(() => {
            removals.delete(process.id);
            listed.delete(process.id);
            dispatch({ type: "removeProcess", id: process.id });
          }, FINISHED_PROCESS_LINGER_MS),
        );
      }
    };

    socket.on(SocketEvents.connect, onConnect);
    socket.on(SocketEvents.disconnect, onDisconnect);
    socket.on(SocketEvents.connectError, onConnectError);
    socket.on(SocketEvents.serverStatus, onServerStatus);
    socket.on(SocketEvents.userConnected, onUserConnected);
    socket.on(SocketEvents.userDisconnected, onUserDisconnected);
    socket.on(SocketEvents.processUpdate, onProcessUpdate);

    if (socket.connected) {
      dispatch({ type: "connected" });
      socket.emit(SocketEvents.getServerStatus);
    }

    return () => {
      cancelAllRemovals();
      socket.off(SocketEvents.connect, onConnect);
      socket.off(SocketEvents.disconnect, onDisconnect);
      socket.off(SocketEvents.connectError, onConnectError);
      socket.off(SocketEvents.serverStatus, onServerStatus);
      socket.off(SocketEvents.userConnected, onUserConnected);
      socket.off(SocketEvents.userDisconnected, onUserDisconnected);
      socket.off(SocketEvents.processUpdate, onProcessUpdate);
    };
  }, [boxAddress]);

  return state;
}
