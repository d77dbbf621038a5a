import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NO_TOOLS } from "./chat-request";
import { ChatController, type ChatStatus, type ChatSubmit } from "./chat-store";
import { scriptedChat, type ScriptedRequest } from "./testing/scripted-chat";

const API = "http://box.test/api/ai/chat";

function submission(): ChatSubmit {
  return {
    abortController: new AbortController(),
    headers: { "jwt-token": "signed-in" },
    body: {
      id: "chat-1",
      user: "user-1",
      boxAddress: "http://box.test",
      enabledTools: NO_TOOLS,
      vector: [],
      chatVectors: [],
    },
  };
}

/** Animation frames drawn only when the test says so. */
function manualFrames() {
  const pending = new Map<number, FrameRequestCallback>();
  let last = 0;
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    pending.set(++last, callback);
    return last;
  });
  vi.stubGlobal("cancelAnimationFrame", (handle: number) => pending.delete(handle));
  return {
    get pending() {
      return pending.size;
    },
    draw() {
      const callbacks = [...pending.values()];
      pending.clear();
      for (const callback of callbacks) callback(performance.now());
    },
  };
}

/** Lets the reply's reader take in everything written so far (promise jobs only, no timers). */
async function settle() {
  for (let i = 0; i < 5; i++) await new Promise<void>((resolve) => setImmediate(resolve));
}

interface Seen {
  status: ChatStatus;
  reply: string | undefined;
}

/** Every notification of the controller, with the status and the reply's text at that moment. */
function watch(controller: ChatController): Seen[] {
  const seen: Seen[] = [];
  controller.subscribe(() => {
    const { status, messages } = controller.getSnapshot();
    const last = messages.at(-1);
    seen.push({ status, reply: last?.role === "assistant" ? last.content : undefined });
  });
  return seen;
}

/** Writes the words as stream lines in one chunk, as a burst that lands within one frame. */
function burst(request: ScriptedRequest, words: readonly string[]) {
  request.write(words.map((word) => `0:${JSON.stringify(word)}\n`).join(""));
}

let frames: ReturnType<typeof manualFrames>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  frames = manualFrames();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function streaming() {
  const box = scriptedChat();
  const controller = new ChatController(API, "chat-1", box.fetch);
  controller.setInput("Ciao");
  const seen = watch(controller);
  const sending = controller.submit(submission());
  const request = await box.next();
  request.respond();
  request.line("0", "Primo");
  await settle();
  return { controller, seen, sending, request };
}

const words = (from: number, count: number) => Array.from({ length: count }, (_, i) => ` w${from + i}`);

describe("a streaming reply's updates", () => {
  it("shows the first at once, then one list change per frame however many lines arrived", async () => {
    const { controller, seen, request } = await streaming();
    // The first line is on screen without waiting for a frame.
    expect(seen.at(-1)).toEqual({ status: "streaming", reply: "Primo" });
    const before = seen.length;

    burst(request, words(0, 50));
    await settle();
    expect(seen).toHaveLength(before);
    expect(frames.pending).toBe(1);
    frames.draw();
    expect(seen.slice(before)).toEqual([{ status: "streaming", reply: "Primo" + words(0, 50).join("") }]);

    burst(request, words(50, 30));
    await settle();
    expect(frames.pending).toBe(1);
    frames.draw();
    expect(seen.slice(before)).toHaveLength(2);
    expect(controller.getSnapshot().messages.at(-1)?.content).toBe("Primo" + words(0, 80).join(""));

    // Nothing new: a frame shows nothing and none is asked for.
    frames.draw();
    await vi.advanceTimersByTimeAsync(500);
    expect(seen.slice(before)).toHaveLength(2);
    expect(frames.pending).toBe(0);
    controller.stop();
  });

  it("shows them after 100 ms when no frame is drawn, and the late frame then shows nothing twice", async () => {
    const { controller, seen, request } = await streaming();
    const before = seen.length;
    burst(request, words(0, 20));
    await settle();
    await vi.advanceTimersByTimeAsync(99);
    expect(seen).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(seen.slice(before)).toEqual([{ status: "streaming", reply: "Primo" + words(0, 20).join("") }]);
    // The frame asked for was given up once the timer showed the update.
    expect(frames.pending).toBe(0);
    frames.draw();
    expect(seen.slice(before)).toHaveLength(1);
    controller.stop();
  });

  it.each([
    [
      "the end of the reply",
      (request: ScriptedRequest) => {
        request.line("d", { finishReason: "stop" });
        request.end();
      },
      (_controller: ChatController) => undefined,
      "ready",
    ],
    ["a stop", (_request: ScriptedRequest) => undefined, (controller: ChatController) => controller.stop(), "ready"],
    [
      "an error part",
      (request: ScriptedRequest) => request.line("3", "Quota exceeded"),
      (_controller: ChatController) => undefined,
      "error",
    ],
  ])(
    "on %s shows the lines of the last frame before the status changes, and nothing after",
    async (_case, ending, action, final) => {
      const { controller, seen, sending, request } = await streaming();
      const before = seen.length;
      burst(request, words(0, 40));
      ending(request);
      await settle();
      action(controller);
      await sending;

      const full = "Primo" + words(0, 40).join("");
      const after = seen.slice(before);
      // Everything that arrived is shown while still streaming, then the status moves on once.
      expect(after.at(-2)).toEqual({ status: "streaming", reply: full });
      expect(after.at(-1)).toEqual({ status: final, reply: full });
      expect(after.filter((s) => s.status !== "streaming")).toHaveLength(1);

      // No frame or timer left behind changes anything later.
      const count = seen.length;
      frames.draw();
      await vi.advanceTimersByTimeAsync(1000);
      expect(seen).toHaveLength(count);
      expect(frames.pending).toBe(0);
      expect(controller.getSnapshot()).toMatchObject({ status: final });
      expect(controller.getSnapshot().messages.at(-1)?.content).toBe(full);
    },
  );
});
