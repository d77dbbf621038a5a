import { afterEach, describe, expect, it } from "vitest";
import { Channel, invoke, listen, NOT_IN_HOST_ERROR, type HostIpc } from "./index";

function installFakeHost(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const handlers = new Map<number, (m: unknown) => void>();
  let next = 1;
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const host: HostIpc = {
    async invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      return answer(cmd, args);
    },
    register(handler) {
      handlers.set(next, handler);
      return next++;
    },
    unregister(id) {
      handlers.delete(id);
    },
  };
  window.__orvanta_ipc = host;
  return { calls, handlers };
}

afterEach(() => {
  delete window.__orvanta_ipc;
});

describe("host bridge", () => {
  it("rejects every command with a clear text outside the desktop host", async () => {
    await expect(invoke("greet", { name: "x" })).rejects.toThrow(NOT_IN_HOST_ERROR);
    await expect(listen("deep-link", () => {})).rejects.toThrow(NOT_IN_HOST_ERROR);
  });

  it("sends byte arrays as plain numbers and channels as references", async () => {
    const { calls, handlers } = installFakeHost(() => null);
    const received: unknown[] = [];
    const channel = new Channel<unknown>((m) => received.push(m));
    await invoke("ble_send", { data: new TextEncoder().encode("hé"), onDevices: channel });
    expect(calls[0]!.args).toEqual({ data: [104, 195, 169], onDevices: { __orvantaChannel: channel.id } });
    handlers.get(channel.id)!({ n: 1 });
    expect(received).toEqual([{ n: 1 }]);
  });

  it("rejects with the command's plain text", async () => {
    installFakeHost(() => {
      throw "Command nope not found";
    });
    await expect(invoke("nope")).rejects.toThrow("Command nope not found");
  });

  it("delivers events until the returned function stops listening", async () => {
    const { calls, handlers } = installFakeHost((cmd) => (cmd === "event_listen" ? 7 : null));
    const seen: unknown[] = [];
    const stop = await listen<string>("deep-link", (e) => seen.push(e.payload));
    const channelId = (calls[0]!.args.handler as { __orvantaChannel: number }).__orvantaChannel;
    handlers.get(channelId)!({ event: "deep-link", id: 7, payload: "orvanta://a" });
    stop();
    expect(seen).toEqual(["orvanta://a"]);
    expect(handlers.has(channelId)).toBe(false);
    expect(calls[1]).toEqual({ cmd: "event_unlisten", args: { event: "deep-link", eventId: 7 } });
  });
});
