import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Toaster } from "@/components/sonner";
import { setOneTimeTokenSource } from "@/core/api/one-time-token";
import { useActiveGeneration } from "@/core/generation/ActiveGenerationProvider";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetChatControllers } from "./chat-store";
import { renderChatPage, storedChat, type ChatWorld } from "./testing/chat-harness";
import type { ScriptedRequest } from "./testing/scripted-chat";

let logs: string[];

beforeEach(() => {
  resetChatControllers();
  logs = [];
  vi.spyOn(console, "log").mockImplementation((...args: unknown[]) => void logs.push(args.join(" ")));
});

afterEach(() => vi.restoreAllMocks());

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const skeleton = () => document.querySelector("[data-skeleton]")?.getAttribute("data-skeleton") ?? null;
/** Each message's role and its parts in order: a tool by its name, anything else by its text. */
const messages = () =>
  [...document.querySelectorAll('[data-slot="chat-message"]')].map((item) => [
    item.getAttribute("data-role"),
    [...item.querySelectorAll("[data-part]")]
      .map((part) => part.getAttribute("data-tool-name") ?? part.textContent)
      .join(""),
  ]);
const active = () => screen.getByTestId("active-chat").textContent;

async function send(text: string, world: ChatWorld): Promise<ScriptedRequest> {
  const input = await screen.findByRole("textbox", { name: "Messaggio" });
  fireEvent.change(input, { target: { value: text } });
  fireEvent.click(screen.getByRole("button", { name: "Send message" }));
  return world.box.next();
}

async function stream(request: ScriptedRequest, lines: [string, unknown][]) {
  await act(async () => {
    for (const [code, value] of lines) request.line(code, value);
    await new Promise((r) => setTimeout(r, 0));
  });
}

describe("choosing the open chat", () => {
  it("at / opens a fresh id from the box in place, showing the loading screen while it is read", async () => {
    const fresh = deferred<string>();
    const { world } = renderChatPage("/", { table: { "chat.bson": () => fresh.promise } });
    expect(await screen.findByRole("heading", { name: "Orvanta" })).toBeTruthy();
    await act(async () => fresh.resolve("fresh-42"));
    expect(await screen.findByRole("heading", { name: "Nuova chat" })).toBeTruthy();
    const request = await send("Ciao", world);
    expect(request.body.id).toBe("fresh-42");
    expect(request.body.user).toBe("user-1");
    expect(request.body.boxAddress).toBe("http://box.test");
    expect(request.url).toBe("http://box.test/api/ai/chat");
    expect((request.init.headers as Record<string, string>)["jwt-token"]).toBe("signed-in-token");
  });

  it("at / while signed out shows the chat skeleton and asks for no id", async () => {
    const { world } = renderChatPage("/", { signedIn: false });
    expect(skeleton()).toBe("ChatSkeleton");
    await act(async () => undefined);
    expect(world.calls("chat.bson")).toBe(0);
  });
});

describe("loading a chat", () => {
  const one = [{ id: "m1", role: "user", content: "Ciao" }];
  it.each([
    ["both reads pending", undefined, undefined, "ExistingChatSkeleton"],
    ["no record, messages pending", null, undefined, "ChatSkeleton"],
    ["record pending, no stored messages", undefined, [], "ChatSkeleton"],
    ["record pending, stored messages", undefined, one, "ExistingChatSkeleton"],
    ["a record, messages pending", storedChat("c1", "Budget"), undefined, "ExistingChatSkeleton"],
  ])("with %s shows its placeholder", async (_case, record, stored, expected) => {
    const pending = new Promise(() => undefined);
    renderChatPage("/inter/chat/c1", {
      table: {
        "chat.getChat": () => (record === undefined ? pending : record),
        "chat.getMessage": () => (stored === undefined ? pending : stored),
      },
    });
    await waitFor(() => expect(skeleton()).toBe(expected));
    await act(async () => undefined);
    expect(skeleton()).toBe(expected);
    expect(screen.queryByRole("textbox", { name: "Messaggio" })).toBeNull();
  });

  it.each([
    ["no record", null, "Nuova chat"],
    ["a record without a name", storedChat("c1", null), "Nuova chat"],
    ["a record with an empty name", storedChat("c1", ""), ""],
    ["a named record", storedChat("c1", "Viaggio a Roma"), "Viaggio a Roma"],
  ])("titles a chat with %s %j", async (_case, record, title) => {
    renderChatPage("/inter/chat/c1", { table: { "chat.getChat": record } });
    await screen.findByRole("textbox", { name: "Messaggio" });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(title);
  });

  it("shows the stored messages, with parts made for those that lack them", async () => {
    renderChatPage("/inter/chat/c1", {
      table: {
        "chat.getChat": storedChat("c1", "Meteo"),
        "chat.getMessage": [
          { id: "m1", role: "user", content: "Che tempo fa?" },
          {
            id: "m2",
            role: "assistant",
            content: "Sole.",
            toolInvocations: [
              { state: "result", step: 0, toolCallId: "t", toolName: "getWeather", args: {}, result: "ok" },
            ],
          },
        ],
      },
    });
    await waitFor(() =>
      expect(messages()).toEqual([
        ["user", "Che tempo fa?"],
        ["assistant", "getWeatherSole."],
      ]),
    );
  });
});

describe("a reply", () => {
  const toolReply: [string, unknown][] = [
    ["f", { messageId: "reply-1" }],
    ["b", { toolCallId: "call-1", toolName: "getWeather" }],
    ["c", { toolCallId: "call-1", argsTextDelta: '{"city":"Roma"}' }],
    ["9", { toolCallId: "call-1", toolName: "getWeather", args: { city: "Roma" } }],
    ["a", { toolCallId: "call-1", result: { temperature: 24 } }],
    ["e", { finishReason: "tool-calls" }],
    ["0", "A Roma ci sono 24 gradi."],
    ["d", { finishReason: "stop" }],
  ];

  it("streams into the list, marks the chat active while it runs, then re-reads the chat and the recent list", async () => {
    const { world } = renderChatPage("/inter/chat/c1", { table: { "chat.getChat": storedChat("c1", null) } });
    const request = await send("Che tempo fa a Roma?", world);
    expect(active()).toBe("c1");
    const before = { chat: world.calls("chat.getChat", "c1"), last: world.calls("chat.getLast") };
    world.table["chat.getChat"] = storedChat("c1", "Meteo a Roma");

    await act(async () => request.respond());
    await stream(request, toolReply.slice(0, 3));
    expect(document.querySelector('[data-tool-call-id="call-1"]')?.getAttribute("data-tool-state")).toBe(
      "partial-call",
    );
    expect(screen.getByRole("button", { name: "Stop" })).toBeTruthy();
    await stream(request, toolReply.slice(3));
    await act(async () => request.end());

    await waitFor(() => expect(active()).toBe("none"));
    expect(document.querySelector('[data-tool-call-id="call-1"]')?.getAttribute("data-tool-state")).toBe("result");
    expect(messages()).toEqual([
      ["user", "Che tempo fa a Roma?"],
      ["assistant", "getWeatherA Roma ci sono 24 gradi."],
    ]);
    await waitFor(() => expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Meteo a Roma"));
    expect(world.calls("chat.getChat", "c1")).toBeGreaterThan(before.chat);
    expect(world.calls("chat.getLast")).toBeGreaterThan(before.last);
    expect(screen.getByRole("button", { name: "Send message" })).toBeTruthy();
  });

  it("stopped while waiting for the first byte leaves the user message and no reply", async () => {
    const { world } = renderChatPage("/inter/chat/c1");
    const request = await send("Ciao", world);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Send message" })).toBeTruthy());
    expect(request.signal.aborted).toBe(true);
    expect(messages()).toEqual([["user", "Ciao"]]);
    expect(document.querySelector('[data-slot="chat"]')?.getAttribute("data-status")).toBe("ready");
  });

  it("is cancelled by opening another chat; going back shows the partial reply held in the page", async () => {
    const { world } = renderChatPage("/inter/chat/A", {
      table: { "chat.getChat": (id: unknown) => storedChat(String(id), null) },
    });
    const request = await send("Racconta una storia", world);
    await act(async () => request.respond());
    await stream(request, [["0", "C'era una volta"]]);
    await waitFor(() => expect(messages().at(-1)).toEqual(["assistant", "C'era una volta"]));

    // What the box would now serve for A differs; the page keeps its own list.
    world.table["chat.getMessage"] = (id: unknown) =>
      id === "A" ? [{ id: "x", role: "user", content: "riletto" }] : [];
    await act(async () => world.navigate("/inter/chat/B"));
    await waitFor(() => expect(request.signal.aborted).toBe(true));
    expect(logs).toContain("Switching from chat A to B - aborting generation");
    expect(logs).toContain("Aborting generation for chat A");
    expect(logs).toContain("Chat A unmounting while generating - marking for potential cleanup");
    await screen.findByRole("textbox", { name: "Messaggio" });
    expect(messages()).toEqual([]);

    await act(async () => world.navigate("/inter/chat/A"));
    await waitFor(() =>
      expect(messages()).toEqual([
        ["user", "Racconta una storia"],
        ["assistant", "C'era una volta"],
      ]),
    );
    expect(document.querySelector('[data-slot="chat"]')?.getAttribute("data-status")).toBe("ready");
    expect(active()).toBe("none");
  });

  it("finishing after its chat was left for another page still refreshes the recent list", async () => {
    const { world } = renderChatPage("/inter/chat/c1");
    const request = await send("Ciao", world);
    await act(async () => request.respond());
    await act(async () => world.navigate("/elsewhere"));
    await screen.findByText("Altrove");
    expect(request.signal.aborted).toBe(false);
    const lastBefore = world.calls("chat.getLast");

    await stream(request, [
      ["0", "Ciao a te"],
      ["d", { finishReason: "stop" }],
    ]);
    await act(async () => request.end());
    await waitFor(() => expect(world.calls("chat.getLast")).toBeGreaterThan(lastBefore));
    expect(active()).toBe("none");

    await act(async () => world.navigate("/inter/chat/c1"));
    await waitFor(() =>
      expect(messages()).toEqual([
        ["user", "Ciao"],
        ["assistant", "Ciao a te"],
      ]),
    );
  });

  it("that fails shows the box's text under the message, and Enter, the button and Riprova send again", async () => {
    const { world } = renderChatPage("/inter/chat/c1");
    const request = await send("Ciao", world);
    await act(async () => request.respondText(503, "Box occupato"));
    await waitFor(() =>
      expect(document.querySelector('[data-slot="chat"]')?.getAttribute("data-status")).toBe("error"),
    );
    expect(active()).toBe("none");
    expect(messages()).toEqual([["user", "Ciao"]]);
    expect(screen.getByRole("alert").textContent).toContain("Box occupato");

    // Riprova sends the same message again in place of the failed exchange.
    fireEvent.click(screen.getByRole("button", { name: "Riprova" }));
    const again = await world.box.next();
    expect(world.box.requests).toHaveLength(2);
    await act(async () => again.respondText(503, "Ancora occupato"));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Ancora occupato"));
    expect(messages()).toEqual([["user", "Ciao"]]);

    // After a failure Enter sends, as the button does.
    const input = screen.getByRole("textbox", { name: "Messaggio" });
    fireEvent.change(input, { target: { value: "Ancora" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await world.box.next();
    expect(world.box.requests).toHaveLength(3);
  });

  it("stops itself when another chat becomes the active one", async () => {
    function TakeOver() {
      const { setActiveGeneration } = useActiveGeneration();
      return <button onClick={() => setActiveGeneration("other", new AbortController())}>take over</button>;
    }
    const { world } = renderChatPage("/inter/chat/c1", { extra: <TakeOver /> });
    const request = await send("Ciao", world);
    await act(async () => request.respond());
    await stream(request, [["0", "Inizio"]]);
    fireEvent.click(screen.getByRole("button", { name: "take over" }));
    await waitFor(() => expect(request.signal.aborted).toBe(true));
    expect(logs).toContain("Different chat detected: stopping generation from chat other");
    await waitFor(() =>
      expect(document.querySelector('[data-slot="chat"]')?.getAttribute("data-status")).toBe("ready"),
    );
    expect(messages().at(-1)).toEqual(["assistant", "Inizio"]);
  });

  it("without authentication sends nothing, keeps the text and says so", async () => {
    const restore = setOneTimeTokenSource(() => Promise.reject(new Error("offline")));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      render(<Toaster />);
      const { world } = renderChatPage("/inter/chat/c1", { token: null });
      const input = await screen.findByRole("textbox", { name: "Messaggio" });
      fireEvent.change(input, { target: { value: "Ciao" } });
      fireEvent.click(screen.getByRole("button", { name: "Send message" }));
      expect(await screen.findByText("Authentication failed. Please try again.")).toBeTruthy();
      expect(world.box.requests).toHaveLength(0);
      expect(messages()).toEqual([]);
      expect((input as HTMLTextAreaElement).value).toBe("Ciao");
      expect(active()).toBe("none");
    } finally {
      restore();
    }
  });
});
