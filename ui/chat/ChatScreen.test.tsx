import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { Toaster } from "@/components/sonner";
import { resetChatControllers } from "./chat-store";
import type { ScriptedRequest } from "./testing/scripted-chat";
import { renderChatPage, storedChat, type ChatWorld } from "./testing/chat-harness";

beforeEach(() => resetChatControllers());

const collections = [
  { id: "v1", name: "Leggi regionali" },
  { id: "v2", name: "Manuali" },
  { id: "v3", name: "Bozza.pdf", isTemporary: true },
];

const input = () => screen.findByRole("textbox", { name: "Messaggio" });

async function type(text: string) {
  fireEvent.change(await input(), { target: { value: text } });
}

async function stream(request: ScriptedRequest, lines: [string, unknown][]) {
  await act(async () => {
    for (const [code, value] of lines) request.line(code, value);
    await new Promise((r) => setTimeout(r, 0));
  });
}

const replies = () =>
  [...document.querySelectorAll('[data-slot="chat-message"][data-role="assistant"] [data-part="text"]')].map(
    (p) => p.textContent,
  );

function callInputs(world: ChatWorld, path: string): unknown[] {
  return world.client.callsOf(path).map((c) => c.input);
}

describe("sending from the input", () => {
  it("sends the switches, both selections and the message's collections, then empties what belonged to it", async () => {
    const { world } = renderChatPage("/inter/chat/c1", {
      table: {
        "chat.getChat": storedChat("c1", "Pratiche", {
          vectorId: ["v1"],
          toolSettings: { calculate: false, webSearch: true, getWeather: true, fetch: false },
        }),
        "vector.getAll": collections,
      },
    });
    // The chat-wide collection shows in the context bar.
    expect(await screen.findByText("Contesto")).toBeTruthy();
    await type("Quali leggi servono?");

    fireEvent.click(screen.getByRole("button", { name: "Mention" }));
    const picker = await screen.findByText("Add Vector Context");
    const panel = picker.closest<HTMLElement>('[data-slot="context-picker"]')!;
    fireEvent.change(within(panel).getByPlaceholderText("Search vectors..."), { target: { value: "MAN" } });
    expect(within(panel).queryByText("Leggi regionali")).toBeNull();
    fireEvent.click(within(panel).getByText("Manuali"));
    expect(within(panel).getByText("1 selected for message")).toBeTruthy();
    expect(within(panel).getByText("1 selected for chat")).toBeTruthy();
    fireEvent.click(within(panel).getByRole("button", { name: "Done" }));

    fireEvent.click(screen.getByRole("button", { name: "Send message" }));
    const request = await world.box.next();
    expect(request.body.enabledTools).toEqual({
      web: true,
      reasoning: false,
      weather: true,
      calcolo: false,
      fetch: false,
      plugins: false,
      artifact: false,
    });
    expect(request.body.vector).toEqual(["v1", "v2"]);
    expect(request.body.chatVectors).toEqual(["v1"]);
    const sent = (request.body.messages as { role: string; content: string; experimental_attachments?: unknown }[])[0]!;
    expect(sent.content).toBe("Quali leggi servono?");
    expect(sent.experimental_attachments).toEqual([
      { url: "vector://v2", name: "Manuali", contentType: "application/x-vector-context" },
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
    expect((request.init.headers as Record<string, string>)["jwt-token"]).toBe("signed-in-token");
    // The chat has its own settings: nothing is saved on send.
    expect(callInputs(world, "chat.updateToolSettings")).toEqual([]);

    expect(((await input()) as HTMLTextAreaElement).value).toBe("");
    expect(localStorage.getItem("input")).toBe('""');
    await act(async () => {
      request.respond();
      request.end();
    });
    await waitFor(() =>
      expect(document.querySelector('[data-slot="chat"]')?.getAttribute("data-status")).toBe("ready"),
    );
    fireEvent.click(screen.getByRole("button", { name: "Mention" }));
    expect(await screen.findByText("0 selected for message")).toBeTruthy();
  });

  it("Enter sends when ready, asks to wait while a reply runs; Shift+Enter and a composition do not send", async () => {
    const { world } = renderChatPage("/inter/chat/c1", { extra: <Toaster /> });
    await type("prima");
    const field = await input();
    fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    expect(world.box.requests).toHaveLength(0);

    fireEvent.keyDown(field, { key: "Enter" });
    const request = await world.box.next();
    expect(request.body.messages).toHaveLength(1);

    await type("seconda");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(await screen.findByText("Please wait for the model to finish its response!")).toBeTruthy();
    expect(world.box.requests).toHaveLength(1);
    expect(((await input()) as HTMLTextAreaElement).value).toBe("seconda");
  });

  it("keeps the saved input across pages and writes every change", async () => {
    localStorage.setItem("input", JSON.stringify("bozza rimasta"));
    renderChatPage("/inter/chat/c1");
    await waitFor(async () => expect(((await input()) as HTMLTextAreaElement).value).toBe("bozza rimasta"));
    await type("bozza nuova");
    expect(localStorage.getItem("input")).toBe('"bozza nuova"');
  });

  it("for a chat without settings, saves the full set once the user's settings are known", async () => {
    const { world } = renderChatPage("/inter/chat/c1", {
      table: { "chat.getChat": storedChat("c1", "x"), "user.getToolSettings": { getWeather: false } },
    });
    await type("ciao");
    await waitFor(() => expect(world.calls("user.getToolSettings")).toBeGreaterThan(0));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    fireEvent.click(screen.getByRole("button", { name: "Send message" }));
    const request = await world.box.next();
    expect(request.body.enabledTools).toMatchObject({ weather: false, calcolo: true, plugins: false });
    expect(callInputs(world, "chat.updateToolSettings")).toEqual([
      {
        chatId: "c1",
        settings: { calculate: true, webSearch: true, fetch: true, addAReasoningStep: true, artifact: true },
      },
    ]);
  });
});

describe("the tool menu", () => {
  it("leaves out what the user turned off and saves a toggle as the chat's settings ask", async () => {
    const { world } = renderChatPage("/inter/chat/c1", {
      table: {
        "chat.getChat": storedChat("c1", "x"),
        "user.getToolSettings": { getWeather: false },
        "plugIn.getEnabledMCPPlugins": [{ id: "p1" }],
      },
    });
    await input();
    fireEvent.click(screen.getByRole("button", { name: "Tool settings" }));
    const menu = (await screen.findByText("Strumenti Attivi")).closest<HTMLElement>('[data-slot="tool-menu"]')!;
    await waitFor(() => expect(within(menu).getByLabelText("Calcolatrice")).toHaveProperty("disabled", false));
    const labels = [...menu.querySelectorAll("label")].map((l) => l.textContent);
    expect(labels).toEqual([
      "Calcolatrice",
      "Ricerca Web",
      "Recupera URL",
      "Ragionamento",
      "Strumenti Aggiuntivi",
      "Artifact",
    ]);

    fireEvent.click(within(menu).getByLabelText("Calcolatrice"));
    expect(within(menu).getByLabelText("Calcolatrice")).toHaveProperty("checked", false);
    await waitFor(() =>
      expect(callInputs(world, "chat.updateToolSettings")).toEqual([
        {
          chatId: "c1",
          settings: {
            calculate: false,
            webSearch: true,
            fetch: true,
            addAReasoningStep: true,
            plugins: true,
            artifact: true,
          },
        },
      ]),
    );
  });

  it("saves only the toggled setting for a chat with its own settings", async () => {
    const { world } = renderChatPage("/inter/chat/c1", {
      table: { "chat.getChat": storedChat("c1", "x", { toolSettings: { calculate: true, fetch: true } }) },
    });
    await input();
    fireEvent.click(screen.getByRole("button", { name: "Tool settings" }));
    const box = await screen.findByLabelText("Recupera URL");
    await waitFor(() => expect(box).toHaveProperty("disabled", false));
    expect(box).toHaveProperty("checked", true);
    expect(screen.getByLabelText("Meteo")).toHaveProperty("checked", false);
    fireEvent.click(box);
    await waitFor(() =>
      expect(callInputs(world, "chat.updateToolSettings")).toEqual([{ chatId: "c1", settings: { fetch: false } }]),
    );
  });
});

describe("the stop button", () => {
  it("shows while the reply streams and stopping keeps what arrived", async () => {
    const { world } = renderChatPage("/inter/chat/c1");
    await type("Raccontami una storia lunga");
    fireEvent.click(screen.getByRole("button", { name: "Send message" }));
    const request = await world.box.next();
    expect(screen.getByRole("button", { name: "Stop" })).toBeTruthy();
    await act(async () => request.respond());
    await stream(request, [
      ["0", "C'era una volta "],
      ["0", "un re"],
    ]);
    await waitFor(() =>
      expect(document.querySelector('[data-slot="chat"]')?.getAttribute("data-status")).toBe("streaming"),
    );
    expect(screen.queryByRole("button", { name: "Send message" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await waitFor(() =>
      expect(document.querySelector('[data-slot="chat"]')?.getAttribute("data-status")).toBe("ready"),
    );
    expect(request.signal.aborted).toBe(true);
    expect(replies()).toEqual(["C'era una volta un re"]);
    expect(screen.getByRole("button", { name: "Send message" })).toBeTruthy();
  });
});

describe("the header and the context bar", () => {
  it("renames with Enter, cancels with Escape and removes a chat-wide collection", async () => {
    const { world } = renderChatPage("/inter/chat/c1", {
      table: {
        "chat.getChat": storedChat("c1", "Vecchio nome", { vectorId: ["v1", "v2"] }),
        "vector.getAll": collections,
      },
    });
    await input();
    fireEvent.click(screen.getByRole("button", { name: "Rinomina chat" }));
    const field = screen.getByRole("textbox", { name: "Nome della chat" });
    fireEvent.change(field, { target: { value: "Da scartare" } });
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Vecchio nome");

    fireEvent.click(screen.getByRole("button", { name: "Rinomina chat" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Nome della chat" }), { target: { value: "Nuovo nome" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Nome della chat" }), { key: "Enter" });
    await waitFor(() => expect(callInputs(world, "chat.setChat")).toContainEqual({ chatId: "c1", name: "Nuovo nome" }));
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Nome della chat" })).toBeNull());

    const chips = () => [...document.querySelectorAll('[data-slot="context-chip"]')].map((c) => c.textContent);
    expect(chips()).toEqual(["Leggi regionali", "Manuali"]);
    const chip = document.querySelector<HTMLElement>('[data-collection-id="v1"]')!;
    fireEvent.click(within(chip).getByRole("button", { name: "Rimuovi dal contesto" }));
    expect(chips()).toEqual(["Manuali"]);
    await waitFor(() => expect(callInputs(world, "chat.setChat")).toContainEqual({ chatId: "c1", vectorId: ["v2"] }));
  });
});
