import { afterEach, describe, expect, it, vi } from "vitest";
import { NO_TOOLS } from "./chat-request";
import { chatController, ChatController, resetChatControllers, type ChatState, type ChatSubmit } from "./chat-store";
import { MESSAGE_ID_PATTERN } from "./message";
import { scriptedChat, type ScriptedRequest } from "./testing/scripted-chat";

const API = "http://box.test/api/ai/chat";

function submission(overrides: Partial<ChatSubmit> = {}): ChatSubmit {
  return {
    abortController: new AbortController(),
    headers: { "jwt-token": "signed-in" },
    body: {
      id: "chat-1",
      user: "user-1",
      boxAddress: "http://box.test",
      enabledTools: { ...NO_TOOLS, weather: true },
      vector: ["v1", "v2", "v1"],
      chatVectors: ["v1"],
    },
    ...overrides,
  };
}

/** The statuses a controller passes through, in order, without repeats. */
function watchStatuses(controller: ChatController): ChatState["status"][] {
  const seen: ChatState["status"][] = [controller.getSnapshot().status];
  controller.subscribe(() => {
    const now = controller.getSnapshot().status;
    if (seen.at(-1) !== now) seen.push(now);
  });
  return seen;
}

afterEach(() => resetChatControllers());

describe("a chat controller", () => {
  it("sends the whole conversation, streams the reply into the list and ends ready", async () => {
    const box = scriptedChat();
    const controller = new ChatController(API, "chat-1", box.fetch);
    controller.seed([
      { id: "old-user", role: "user", content: "Ciao", createdAt: "2024-05-01T10:00:00.000Z" },
      { id: "old-reply", role: "assistant", content: "Salve", reasoning: "hm", toolInvocations: [] },
    ]);
    const statuses = watchStatuses(controller);
    const onFinish = vi.fn();
    controller.setInput("  Che tempo fa a Roma?  ");
    const sending = controller.submit(submission({ onFinish }));

    const request = await box.next();
    expect(request.url).toBe(API);
    expect(request.init.method).toBe("POST");
    expect(request.init.credentials).toBeUndefined();
    expect(Object.entries(request.init.headers as Record<string, string>)).toEqual([
      ["Content-Type", "application/json"],
      ["jwt-token", "signed-in"],
    ]);
    expect(Object.keys(request.body)).toEqual([
      "id",
      "messages",
      "user",
      "boxAddress",
      "enabledTools",
      "vector",
      "chatVectors",
    ]);
    expect(request.body).toMatchObject({
      id: "chat-1",
      user: "user-1",
      boxAddress: "http://box.test",
      enabledTools: {
        web: false,
        reasoning: false,
        weather: true,
        calcolo: false,
        fetch: false,
        plugins: false,
        artifact: false,
      },
      vector: ["v1", "v2", "v1"],
      chatVectors: ["v1"],
    });
    expect("data" in request.body).toBe(false);
    const sent = request.body.messages as Record<string, unknown>[];
    // Stored messages go back whole, with the parts they lacked; the new one is as typed.
    expect(sent[0]).toEqual({
      id: "old-user",
      role: "user",
      content: "Ciao",
      createdAt: "2024-05-01T10:00:00.000Z",
      parts: [{ type: "text", text: "Ciao" }],
    });
    expect(sent[1]).toMatchObject({
      reasoning: "hm",
      toolInvocations: [],
      parts: [
        { type: "reasoning", reasoning: "hm", details: [{ type: "text", text: "hm" }] },
        { type: "text", text: "Salve" },
      ],
    });
    expect(Object.keys(sent[2]!)).toEqual(["id", "createdAt", "role", "content", "parts"]);
    expect(sent[2]).toMatchObject({
      role: "user",
      content: "  Che tempo fa a Roma?  ",
      parts: [{ type: "text", text: "  Che tempo fa a Roma?  " }],
    });
    expect(sent[2]!.id).toMatch(MESSAGE_ID_PATTERN);
    expect(controller.getSnapshot()).toMatchObject({ status: "submitted", input: "", error: undefined });

    request.respond();
    request.line("2", ["first"]);
    request.line("0", "Soleggiato");
    request.line("0", ", 24 gradi.");
    request.line("d", { finishReason: "stop" });
    request.end();
    await sending;

    const state = controller.getSnapshot();
    expect(statuses).toEqual(["ready", "submitted", "streaming", "ready"]);
    expect(state.messages.map((m) => [m.role, m.content])).toEqual([
      ["user", "Ciao"],
      ["assistant", "Salve"],
      ["user", "  Che tempo fa a Roma?  "],
      ["assistant", "Soleggiato, 24 gradi."],
    ]);
    expect(state.streamData).toEqual(["first"]);
    expect(onFinish).toHaveBeenCalledWith(expect.objectContaining({ finishReason: "stop" }));
    expect(controller.cancelHandle).toBeNull();
  });

  it("does nothing with an empty input", async () => {
    const box = scriptedChat();
    const controller = new ChatController(API, "chat-1", box.fetch);
    await controller.submit(submission());
    expect(box.requests).toHaveLength(0);
    expect(controller.getSnapshot().messages).toEqual([]);
  });

  it("stopped while waiting for the first byte: ready, the user message stays, no reply, no error", async () => {
    const box = scriptedChat();
    const controller = new ChatController(API, "chat-1", box.fetch);
    const onError = vi.fn();
    const onFinish = vi.fn();
    controller.setInput("Ciao");
    const sending = controller.submit(submission({ onError, onFinish }));
    const request = await box.next();
    controller.stop();
    await sending;
    expect(request.signal.aborted).toBe(true);
    expect(controller.getSnapshot()).toMatchObject({ status: "ready", error: undefined });
    expect(controller.getSnapshot().messages.map((m) => m.role)).toEqual(["user"]);
    expect(onError).not.toHaveBeenCalled();
    expect(onFinish).not.toHaveBeenCalled();
  });

  it("stopped while streaming keeps what arrived", async () => {
    const box = scriptedChat();
    const controller = new ChatController(API, "chat-1", box.fetch);
    controller.setInput("Ciao");
    const sending = controller.submit(submission());
    const request = await box.next();
    request.respond();
    request.line("0", "Mezza ");
    await vi.waitFor(() => expect(controller.getSnapshot().status).toBe("streaming"));
    controller.stop();
    await sending;
    expect(controller.getSnapshot().status).toBe("ready");
    expect(controller.getSnapshot().messages.at(-1)).toMatchObject({ role: "assistant", content: "Mezza " });
  });

  it.each([
    [
      "a failing status",
      (r: ScriptedRequest) => r.respondText(500, "Il modello non risponde"),
      "Il modello non risponde",
      1,
    ],
    ["a success without a body", (r: ScriptedRequest) => r.respondEmpty(), "The response body is empty.", 1],
    [
      "an error part after some text",
      (r: ScriptedRequest) => {
        r.respond();
        r.line("0", "Inizio");
        r.line("3", "Quota exceeded");
      },
      "Quota exceeded",
      2,
    ],
    [
      "a malformed line",
      (r: ScriptedRequest) => {
        r.respond();
        r.write('0:"ok"\n5:"x"\n');
      },
      "Failed to parse stream string. Invalid code 5.",
      2,
    ],
  ])("on %s keeps everything, stores the error and reports it", async (_case, answer, message, kept) => {
    const box = scriptedChat();
    const controller = new ChatController(API, "chat-1", box.fetch);
    const onError = vi.fn();
    controller.setInput("Ciao");
    const sending = controller.submit(submission({ onError }));
    answer(await box.next());
    await sending;
    const state = controller.getSnapshot();
    expect(state.status).toBe("error");
    expect(state.error?.message).toBe(message);
    expect(onError).toHaveBeenCalledWith(state.error);
    expect(state.messages).toHaveLength(kept);

    // The next send clears the error.
    controller.setInput("Riprova");
    const again = controller.submit(submission());
    await box.next();
    expect(controller.getSnapshot()).toMatchObject({ status: "submitted", error: undefined });
    controller.stop();
    await again;
  });

  it("runs one request at a time", async () => {
    const box = scriptedChat();
    const controller = new ChatController(API, "chat-1", box.fetch);
    controller.setInput("uno");
    const first = controller.submit(submission());
    await box.next();
    controller.setInput("due");
    await controller.submit(submission());
    expect(box.requests).toHaveLength(1);
    controller.stop();
    await first;
  });
});

describe("the page-wide store", () => {
  it("keeps one controller per endpoint and chat; the first list seeds it, later reads do not", () => {
    const a = chatController(API, "chat-1", [{ id: "m1", role: "user", content: "prima" }]);
    const again = chatController(API, "chat-1", [{ id: "m9", role: "user", content: "riletta" }]);
    expect(again).toBe(a);
    expect(a.getSnapshot().messages.map((m) => m.content)).toEqual(["prima"]);
    expect(chatController("http://other.test/api/ai/chat", "chat-1")).not.toBe(a);
    expect(chatController(API, "chat-2")).not.toBe(a);
  });

  it("lets go of a chat that only showed its stored messages once its last view leaves", () => {
    const shown = chatController(API, "chat-1", [{ id: "m1", role: "user", content: "prima" }]);
    const first = shown.subscribe(() => {});
    const second = shown.subscribe(() => {});
    first();
    expect(chatController(API, "chat-1")).toBe(shown);
    second();
    const later = chatController(API, "chat-1", [{ id: "m9", role: "user", content: "riletta" }]);
    expect(later).not.toBe(shown);
    expect(later.getSnapshot().messages.map((m) => m.content)).toEqual(["riletta"]);
  });

  it.each<[string, (c: ChatController) => void]>([
    ["a list given by the page", (c) => c.setMessages([{ id: "m2", role: "user", content: "data" }])],
    ["an input", (c) => c.setInput("bozza")],
    ["a sent message", (c) => (c.setInput("ciao"), void c.submit(submission()))],
  ])("keeps a chat holding %s after its last view leaves", (_, act) => {
    const { fetch } = scriptedChat();
    const held = chatController(API, "chat-1", [{ id: "m1", role: "user", content: "prima" }], fetch);
    const stop = held.subscribe(() => {});
    act(held);
    stop();
    expect(chatController(API, "chat-1", [{ id: "m9", role: "user", content: "riletta" }])).toBe(held);
    held.stop();
  });

  it("a view that watches again a controller let go makes it the chat's one again", () => {
    const shown = chatController(API, "chat-1");
    shown.subscribe(() => {})();
    shown.subscribe(() => {});
    expect(chatController(API, "chat-1")).toBe(shown);
  });
});
