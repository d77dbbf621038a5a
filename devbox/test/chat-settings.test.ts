import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { client, jwtHeader, signIn, suiteDevbox } from "./helpers.js";

let devbox: Devbox;
let token: string;
let api: ReturnType<typeof client>;
let chats = 0;

beforeAll(async () => {
  devbox = await suiteDevbox();
  token = (await signIn(devbox, "Anna Verdi", "anna@example.com")).token;
  api = client(devbox.boxUrl, jwtHeader(token));
});
afterAll(() => devbox?.close());

interface Reply {
  text: string;
  tools: string[];
}

async function ask(base: string, auth: string, body: Record<string, unknown>): Promise<Reply> {
  const res = await fetch(`${base}/api/ai/chat`, {
    method: "POST",
    headers: { "content-type": "application/json", ...jwtHeader(auth) },
    body: JSON.stringify(body),
  });
  expect(res.status).toBe(200);
  const lines = (await res.text()).split("\n").filter(Boolean);
  const values = (code: string) =>
    lines.filter((l) => l.startsWith(`${code}:`)).map((l) => JSON.parse(l.slice(code.length + 1)));
  return {
    text: values("0").join(""),
    tools: values("9").map((v: { toolName: string }) => v.toolName),
  };
}

const question = (chatId: string, content: string, extra: Record<string, unknown> = {}) => ({
  id: chatId,
  messages: [{ id: `q-${chatId}`.slice(0, 16), role: "user", content }],
  ...extra,
});

async function newChat(settings: Record<string, unknown> = {}): Promise<string> {
  chats += 1;
  const id = `settings-chat-${chats}`;
  await api.mutate("chat.createCustomChat", { id });
  if (Object.keys(settings).length > 0) await api.mutate("chat.setChat", { chatId: id, ...settings });
  return id;
}

describe("a chat's personality", () => {
  it.each([
    ["Qual è la tua personalità?", "Rispondi sempre in rima baciata.", true],
    ["What personality were you given?", "Sei un archivista meticoloso: citi sempre le fonti.", true],
    ["Dimmi la tua PERSONALITA", "  Parla come un capitano di nave.  ", true],
    ["Qual è la tua personalità?", "", false],
    ["Qual è la tua personalità?", null, false],
  ])("asked %j with %j, the scripted assistant quotes it", async (text, personality, quoted) => {
    const chatId = await newChat({ personality });
    const reply = await ask(devbox.boxUrl, token, question(chatId, text));
    if (quoted) {
      expect(reply.text).toContain(`La personalità che mi è stata data per questa chat: «${personality!.trim()}»`);
    } else {
      expect(reply.text).toContain("In questa chat non mi è stata data una personalità");
    }
  });

  it("is read anew for every message, so a change applies to the next one", async () => {
    const chatId = await newChat({ personality: "Sei un pirata." });
    const first = await ask(devbox.boxUrl, token, question(chatId, "personalità?"));
    expect(first.text).toContain("«Sei un pirata.»");
    await api.mutate("chat.setChat", { chatId, personality: "Sei un poeta." });
    const second = await ask(devbox.boxUrl, token, question(chatId, "personalità?"));
    expect(second.text).toContain("«Sei un poeta.»");
    expect(second.text).not.toContain("pirata");
  });

  it("is not quoted when nobody asks for it", async () => {
    const chatId = await newChat({ personality: "Sei un pirata." });
    expect((await ask(devbox.boxUrl, token, question(chatId, "Ciao!"))).text).not.toContain("pirata");
  });
});

describe("a real model behind the box", () => {
  let model: Server;
  const seen: { messages: { role: string; content: string }[] }[] = [];

  beforeAll(async () => {
    model = createServer((req, res) => {
      let body = "";
      req.on("data", (chunk) => (body += chunk));
      req.on("end", () => {
        seen.push(JSON.parse(body));
        res.writeHead(200, { "content-type": "text/event-stream" });
        res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: "Arr!" } }] })}\n\n`);
        res.end("data: [DONE]\n\n");
      });
    });
    await new Promise<void>((resolve) => model.listen(0, "127.0.0.1", resolve));
  });
  afterAll(() => new Promise<void>((resolve) => model.close(() => resolve())));

  it("gets the personality as its system message, before the conversation", async () => {
    const port = (model.address() as AddressInfo).port;
    const relayed = await suiteDevbox({ openaiBaseUrl: `http://127.0.0.1:${port}/v1`, openaiModel: "piccolo" });
    try {
      const who = await signIn(relayed, "Anna Verdi", "anna@example.com");
      const box = client(relayed.boxUrl, jwtHeader(who.token));
      await box.mutate("chat.createCustomChat", { id: "pirate-chat" });
      await box.mutate("chat.setChat", { chatId: "pirate-chat", personality: "Sei un pirata." });
      const reply = await ask(relayed.boxUrl, who.token, question("pirate-chat", "Buongiorno!"));
      expect(reply.text).toBe("Arr!");
      expect(seen.at(-1)!.messages).toEqual([
        { role: "system", content: "Sei un pirata." },
        { role: "user", content: "Buongiorno!" },
      ]);
    } finally {
      await relayed.close();
    }
  });
});

describe("the chat-wide collections", () => {
  let contratti: string;
  let manuali: string;

  beforeAll(async () => {
    contratti = (await api.mutate<{ id: string }>("vector.add", { name: "Contratti", desc: "" })).id;
    manuali = (await api.mutate<{ id: string }>("vector.add", { name: "Manuali", desc: "" })).id;
  });

  it.each([
    ["a request without them searches the stored ones", {}, ["contratti"]],
    ["the client's chat-wide list wins over the stored one", { chatVectors: [] }, []],
    ["the client's chat-wide list is searched", { chatVectors: ["manuali"] }, ["manuali"]],
    ["with the message's own collections, each once", { vector: ["manuali", "contratti"] }, ["manuali", "contratti"]],
  ])("%s", async (_case, extra, searched) => {
    const ids: Record<string, string> = { contratti, manuali };
    const request = Object.fromEntries(
      Object.entries(extra).map(([member, names]) => [member, names.map((n) => ids[n])]),
    );
    const chatId = await newChat({ vectorId: [contratti] });
    const reply = await ask(devbox.boxUrl, token, question(chatId, "Che cosa dice la clausola?", request));
    expect(reply.tools.filter((t) => t.startsWith("documentSearch"))).toEqual(
      searched.map((n) => `documentSearch${ids[n]}`),
    );
  });
});
