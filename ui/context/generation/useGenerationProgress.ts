// Follows one generation task on a connection of its own to the box: long-polling first, then
// WebSocket; 10 s to connect; up to 5 reconnections 1 s apart. The connection lives as long as
// the task: it closes when the task changes, ends or the page is left. After every (re)connection
// it tells the box whose it is ("identify", with the headers of a box request): the box sends a
// task's progress only to its user, and hands over the task's latest update once it knows.
import { useEffect, useRef } from "react";
import { io, type ManagerOptions, type Socket, type SocketOptions } from "socket.io-client";
import { createAuthHeaders } from "@/core/api/auth";
import { SocketEvents, type TaskUpdate } from "@/core/realtime/events";
import { useDeepLink } from "@/core/session/DeepLinkProvider";
import { readTaskUpdate } from "./helpers";

export const progressSocketOptions: Readonly<Partial<ManagerOptions & SocketOptions>> = Object.freeze({
  path: "/socket.io",
  transports: ["polling", "websocket"],
  upgrade: true,
  timeout: 10_000,
  reconnection: true,
  reconnectionAttempts: 5,
  reconnectionDelay: 1000,
  reconnectionDelayMax: 1000,
  randomizationFactor: 0,
  forceNew: true,
});

export interface ProgressHandlers {
  onConnect(): void;
  onConnectError(): void;
  /** Every reconnection attempt failed: nothing more will arrive. */
  onGiveUp(): void;
  /** An update of this task; answers true when the task has ended and the connection can close. */
  onUpdate(update: TaskUpdate): boolean;
}

export type ProgressSocketFactory = (url: string, options: Partial<ManagerOptions & SocketOptions>) => Socket;

export function useGenerationProgress(
  taskId: string | null,
  boxAddress: string,
  handlers: ProgressHandlers,
  connect: ProgressSocketFactory = io,
): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  const { token } = useDeepLink();
  const signIn = useRef(token);
  signIn.current = token;

  useEffect(() => {
    if (!taskId || !boxAddress) return;
    const socket = connect(boxAddress, { ...progressSocketOptions });
    let closed = false;
    const close = () => {
      if (closed) return;
      closed = true;
      socket.removeAllListeners();
      socket.io.off("reconnect_failed", giveUp);
      socket.disconnect();
    };
    const giveUp = () => {
      if (closed) return;
      latest.current.onGiveUp();
      close();
    };
    socket.on(SocketEvents.connect, () => {
      latest.current.onConnect();
      createAuthHeaders(signIn.current).then(
        (headers) => {
          if (!closed) socket.emit("identify", headers);
        },
        (error: unknown) => console.error("The progress connection could not identify:", error),
      );
    });
    socket.on(SocketEvents.connectError, () => latest.current.onConnectError());
    socket.io.on("reconnect_failed", giveUp);
    socket.on(SocketEvents.taskUpdate, (payload: unknown) => {
      const update = readTaskUpdate(payload);
      if (!update || update.task_id !== taskId) return;
      if (latest.current.onUpdate(update)) close();
    });
    return close;
  }, [taskId, boxAddress, connect]);
}
