// A scripted desktop host for interface tests: answers `event_listen` / `event_unlisten` like the
// real bridge, delivers events to the registered channels, records every command, and answers
// the others from a table (a missing name rejects as the host does).

import type { HostIpc } from "@/core/host";

export interface ScriptedHost {
  invoked: { cmd: string; args: Record<string, unknown> }[];
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  /** Sends `message` to the channel the page passed as `{ __orvantaChannel: id }`. */
  send(channel: unknown, message: unknown): void;
  uninstall(): void;
}

type Answer = (args: Record<string, unknown>) => unknown;

export function installScriptedHost(answers: Record<string, Answer> = {}): ScriptedHost {
  const channels = new Map<number, (message: unknown) => void>();
  let listeners: { event: string; id: number; channel: number }[] = [];
  let nextChannel = 1;
  let nextListener = 1;
  const invoked: ScriptedHost["invoked"] = [];

  const ipc: HostIpc = {
    async invoke(cmd, args) {
      invoked.push({ cmd, args });
      if (cmd === "event_listen") {
        const handler = args.handler as { __orvantaChannel: number };
        const id = nextListener++;
        listeners.push({ event: String(args.event), id, channel: handler.__orvantaChannel });
        return id;
      }
      if (cmd === "event_unlisten") {
        listeners = listeners.filter((l) => !(l.id === args.eventId && l.event === args.event));
        return null;
      }
      const answer = answers[cmd];
      if (!answer) throw new Error(`Command ${cmd} not found`);
      return answer(args);
    },
    register(fn) {
      const id = nextChannel++;
      channels.set(id, fn);
      return id;
    },
    unregister(id) {
      channels.delete(id);
    },
  };
  window.__orvanta_ipc = ipc;

  return {
    invoked,
    emit(event, payload) {
      for (const l of listeners) if (l.event === event) channels.get(l.channel)?.({ event, id: l.id, payload });
    },
    listenerCount: (event) => listeners.filter((l) => l.event === event).length,
    send(channel, message) {
      const id = (channel as { __orvantaChannel?: number } | null)?.__orvantaChannel;
      if (id !== undefined) channels.get(id)?.(message);
    },
    uninstall() {
      delete window.__orvanta_ipc;
    },
  };
}
