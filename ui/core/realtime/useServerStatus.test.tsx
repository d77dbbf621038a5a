import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BoxAddressProvider } from "@/core/box/BoxAddressContext";
import { useServerStatus } from "@/core/realtime/useServerStatus";

// A scripted connection: the test decides when it connects and what the box sends.
class FakeSocket {
  connected = false;
  emitted: string[] = [];
  private handlers = new Map<string, Set<(...args: unknown[]) => void>>();
  on(event: string, fn: (...args: unknown[]) => void) {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set());
    this.handlers.get(event)!.add(fn);
    return this;
  }
  off(event: string, fn: (...args: unknown[]) => void) {
    this.handlers.get(event)?.delete(fn);
    return this;
  }
  emit(event: string) {
    this.emitted.push(event);
    return this;
  }
  listenerCount(event?: string): number {
    if (event) return this.handlers.get(event)?.size ?? 0;
    return [...this.handlers.values()].reduce((n, set) => n + set.size, 0);
  }
  /** The box (or the protocol) raises an event. */
  fire(event: string, ...args: unknown[]) {
    if (event === "connect") this.connected = true;
    if (event === "disconnect") this.connected = false;
    act(() => {
      for (const fn of [...(this.handlers.get(event) ?? [])]) fn(...args);
    });
  }
}

const sockets = vi.hoisted((): { current: unknown; urls: string[] } => ({ current: null, urls: [] }));

vi.mock("@/core/realtime/socket", async (importOriginal) => {
  const original = await importOriginal<typeof import("@/core/realtime/socket")>();
  return {
    ...original,
    getSocket: (url: string) => {
      sockets.urls.push(url);
      return sockets.current;
    },
  };
});

function mount(boxAddress = "http://192.168.1.20:3001") {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <BoxAddressProvider value={{ boxAddress, setBoxAddress: () => {} }}>{children}</BoxAddressProvider>
  );
  return renderHook(() => useServerStatus(), { wrapper });
}

let socket: FakeSocket;
beforeEach(() => {
  vi.useFakeTimers();
  socket = new FakeSocket();
  sockets.current = socket;
  sockets.urls = [];
});
afterEach(() => {
  vi.useRealTimers();
});

describe("useServerStatus", () => {
  it("starts connecting, asks nothing of a connection still being made, and follows its life cycle", () => {
    const { result } = mount();
    expect(sockets.urls).toEqual(["http://192.168.1.20:3001"]);
    expect(result.current).toEqual({ connectedUsers: 0, processes: [], isConnected: false, isConnecting: true });
    expect(socket.emitted).toEqual([]);

    socket.fire("connect");
    expect(result.current).toMatchObject({ isConnected: true, isConnecting: false });
    socket.fire("server_status", { connectedUsers: 3, processes: [{ id: "p1", status: "running" }] });
    expect(result.current).toMatchObject({ connectedUsers: 3, processes: [{ id: "p1", status: "running" }] });

    socket.fire("disconnect", "transport close");
    expect(result.current).toEqual({ connectedUsers: 0, processes: [], isConnected: false, isConnecting: false });
    expect(socket.emitted).toEqual([]);
  });

  it("asks for the status exactly once when attaching to a connection that is already up", () => {
    socket.connected = true;
    const { result } = mount();
    expect(socket.emitted).toEqual(["get_server_status"]);
    expect(result.current).toMatchObject({ isConnected: true, isConnecting: false });
  });

  it("stops connecting on a connection error but keeps the connected flag", () => {
    const { result } = mount();
    socket.fire("connect_error", new Error("refused"));
    expect(result.current).toMatchObject({ isConnected: false, isConnecting: false });
  });

  it("counts users up and down, never below zero", () => {
    const { result } = mount();
    socket.fire("connect");
    socket.fire("user_disconnected");
    expect(result.current.connectedUsers).toBe(0);
    socket.fire("user_connected");
    socket.fire("user_connected");
    socket.fire("user_disconnected");
    expect(result.current.connectedUsers).toBe(1);
  });

  it("removes a listed process 5 s after it stops running; an unlisted one is appended and stays", () => {
    const { result } = mount();
    socket.fire("connect");
    socket.fire("server_status", { connectedUsers: 1, processes: [{ id: "a", status: "running" }] });

    socket.fire("process_update", { id: "a", status: "completed" });
    socket.fire("process_update", { id: "b", status: "completed" });
    expect(result.current.processes).toEqual([
      { id: "a", status: "completed" },
      { id: "b", status: "completed" },
    ]);
    act(() => {
      vi.advanceTimersByTime(4999);
    });
    expect(result.current.processes.map((p) => p.id)).toEqual(["a", "b"]);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(result.current.processes).toEqual([{ id: "b", status: "completed" }]);
    act(() => {
      vi.advanceTimersByTime(60_000);
    });
    expect(result.current.processes).toEqual([{ id: "b", status: "completed" }]);
  });

  it("treats a null process entry as missing", () => {
    const { result } = mount();
    socket.fire("connect");
    socket.fire("server_status", { connectedUsers: 2, processes: [null, { id: "a", status: "running" }] });
    expect(result.current).toMatchObject({ connectedUsers: 2, processes: [{ id: "a", status: "running" }] });

    // "a" was listed: its end removes it after the usual linger.
    socket.fire("process_update", { id: "a", status: "completed" });
    act(() => vi.advanceTimersByTime(5000));
    expect(result.current.processes).toEqual([]);
  });

  it("keeps a process that runs again before its removal was due", () => {
    const { result } = mount();
    socket.fire("server_status", { connectedUsers: 1, processes: [{ id: "a", status: "running" }] });
    socket.fire("process_update", { id: "a", status: "paused" });
    act(() => {
      vi.advanceTimersByTime(3000);
    });
    socket.fire("process_update", { id: "a", status: "running" });
    act(() => {
      vi.advanceTimersByTime(10_000);
    });
    expect(result.current.processes).toEqual([{ id: "a", status: "running" }]);
  });

  it("removes only its own handlers on unmount and keeps the connection open", () => {
    const other = vi.fn();
    socket.on("user_connected", other);
    const { unmount } = mount();
    expect(socket.listenerCount()).toBe(8);
    unmount();
    expect(socket.listenerCount()).toBe(1);
    socket.fire("user_connected");
    expect(other).toHaveBeenCalledTimes(1);
  });

  it("does not connect without a box address", () => {
    const { result } = mount("");
    expect(sockets.urls).toEqual([]);
    expect(result.current).toMatchObject({ isConnected: false, isConnecting: false });
  });
});
