// The bridge to the desktop host: commands (`invoke`), events (`listen`) and callback
// channels (`Channel`). The host injects `window.__orvanta_ipc` into every page of its
// own origin; anywhere else (a plain browser) every command rejects with a clear text.

export interface HostIpc {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  register(handler: (message: unknown) => void): number;
  unregister(id: number): void;
}

declare global {
  interface Window {
    __orvanta_ipc?: HostIpc;
  }
}

export const NOT_IN_HOST_ERROR = "Orvanta host not available: this command works only in the desktop application";

const CHANNEL_KEY = "__orvantaChannel";

function ipc(): HostIpc | undefined {
  return typeof window === "undefined" ? undefined : window.__orvanta_ipc;
}

export function isInHost(): boolean {
  return ipc() !== undefined;
}

/** A callback channel: the host may send it any number of messages. */
export class Channel<T = unknown> {
  #id: number | undefined;
  onmessage: (message: T) => void;

  constructor(onmessage?: (message: T) => void) {
    this.onmessage = onmessage ?? (() => {});
  }

  /** Registers with the host on first use; the id travels in the command's arguments. */
  get id(): number {
    if (this.#id === undefined) {
      const bridge = ipc();
      if (!bridge) throw new Error(NOT_IN_HOST_ERROR);
      this.#id = bridge.register((message) => this.onmessage(message as T));
    }
    return this.#id;
  }

  close(): void {
    if (this.#id !== undefined) ipc()?.unregister(this.#id);
    this.#id = undefined;
  }

  toJSON(): Record<string, number> {
    return { [CHANNEL_KEY]: this.id };
  }
}

// Typed byte arrays travel as plain arrays of numbers 0-255; channels as their reference.
function toWire(value: unknown): unknown {
  if (value instanceof Channel) return value.toJSON();
  if (ArrayBuffer.isView(value) && !(value instanceof DataView)) {
    return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
  }
  if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
  if (Array.isArray(value)) return value.map(toWire);
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, toWire(v)]));
  }
  return value;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : JSON.stringify(error);
}

/** Calls a host command; resolves with its JSON result, rejects with its plain error text. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = ipc();
  if (!bridge) throw new Error(NOT_IN_HOST_ERROR);
  try {
    return (await bridge.invoke(cmd, toWire(args) as Record<string, unknown>)) as T;
  } catch (error) {
    throw new Error(errorText(error));
  }
}

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

/** Listens to a host event; the returned function stops listening. */
export async function listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
  const channel = new Channel<HostEvent<T>>(handler);
  const eventId = await invoke<number>("event_listen", { event, target: { kind: "Any" }, handler: channel });
  return () => {
    channel.close();
    void invoke("event_unlisten", { event, eventId }).catch(() => {});
  };
}
