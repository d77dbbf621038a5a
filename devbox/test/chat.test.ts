import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { client, jwtHeader, signIn, suiteDevbox, within } from "./helpers.js";
import { LINK_TEXT, LIST_TEXT } from "../src/box/assistant/script.js";

interface Line {
  code: string;
  value: any;
}

const obj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown): boolean => typeof v === "string";

/** What the interface's reader accepts for each code; anything else ends its send with an error. */
const SHAPES: Record<string, (v: any) => boolean> = {
  "0": str,
  "2": Array.isArray,
  "3": str,
  "8": Array.isArray,
  "9": (v) => obj(v) && str(v.toolCallId) && str(v.toolName) && typeof v.args === "object",
  a: (v) => obj(v) && str(v.toolCallId) && "result" in v,
  b: (v) => obj(v) && str(v.toolCallId) && str(v.toolName),
  c: (v) => obj(v) && str(v.toolCallId) && str(v.argsTextDelta),
  d: (v) =>
    obj(v) &&
    str(v.finishReason) &&
    obj(v.usage) &&
    typeof v.usage.promptTokens === "number" &&
    typeof v.usage.completionTokens === "number",
  e: (v) => obj(v) && str(v.finishReason),
  f: (v) => obj(v) && str(v.messageId),
  g: str,
  h: obj,
  i: (v) => obj(v) && str(v.data),
  j: (v) => obj(v) && str(v.signature),
  k: (v) => obj(v) && str(v.data) && str(v.mimeType),
};

function parseStream(body: string): Line[] {
  return body
    .split("\n")
    .filter((l) => l !== "")
    .map((l) => {
      const colon = l.indexOf(":");
      const line = { code: l.slice(0, colon), value: JSON.parse(l.slice(colon + 1)) };
      if (!SHAPES[line.code]?.(line.value)) throw new Error(`line refused by the reader: ${l.slice(0, 200)}`);
      return line;
    });
}

const ALL_TOOLS = {
  web: true,
  reasoning: true,
  weather: true,
  calcolo: true,
  fetch: true,
  plugins: true,
  artifact: true,
};

let devbox: Devbox;
let token: string;
let userId: string;
let api: ReturnType<typeof client>;

function chatRequest(
  chatId: string,
  text: string,
  extra: Record<string, unknown> = {},
  messages: unknown[] = [],
): Record<string, unknown> {
  return {
    id: chatId,
    messages: [
      ...messages,
      {
        id: `u${messages.length}${chatId}`.slice(0, 16),
        createdAt: "2025-01-15T09:00:00.000Z",
        role: "user",
        content: text,
        parts: [{ type: "text", text }],
      },
    ],
    user: userId,
    boxAddress: devbox.boxUrl,
    enabledTools: ALL_TOOLS,
    vector: [],
    chatVectors: [],
    ...extra,
  };
}

function postChat(
  base: string,
  body: unknown,
  headers: Record<string, string> = jwtHeader(token),
  signal?: AbortSignal,
): Promise<Response> {
  return fetch(`${base}/api/ai/chat`, {
    method: "POST",
    headers: { "content-type": "application/json", ...headers },
    body: JSON.stringify(body),
    ...(signal ? { signal } : {}),
  });
}

beforeAll(async () => {
  devbox = await suiteDevbox();
  const who = await signIn(devbox, "Anna Verdi", "anna@example.com");
  token = who.token;
  userId = who.user.id;
  api = client(devbox.boxUrl, jwtHeader(token));
});
afterAll(() => devbox?.close());

describe("the chat stream", () => {
  it("streams every code the reader knows and stores the conversation, readable through chat.getMessage", async () => {
    const res = await postChat(
      devbox.boxUrl,
      chatRequest("chat-every-code", "Mostrami tutto: quanto fa 12*7? Ragiona e allega un file"),
    );
    expect(res.status).toBe(200);
    const lines = parseStream(await res.text());
    const codes = new Set(lines.map((l) => l.code));
    for (const code of ["0", "2", "8", "9", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"])
      expect(codes, `code ${code}`).toContain(code);

    // Arguments stream before their call, and every call gets its result.
    const calls = lines.filter((l) => l.code === "9").map((l) => l.value);
    for (const call of calls) {
      const at = (code: string) => lines.findIndex((l) => l.code === code && l.value.toolCallId === call.toolCallId);
      expect(at("b")).toBeLessThan(at("c"));
      expect(at("c")).toBeLessThan(at("9"));
      expect(at("9")).toBeLessThan(at("a"));
      const deltas = lines
        .filter((l) => l.code === "c" && l.value.toolCallId === call.toolCallId)
        .map((l) => l.value.argsTextDelta)
        .join("");
      expect(JSON.parse(deltas)).toEqual(call.args);
    }
    expect(calls.map((c) => c.toolName)).toEqual(
      expect.arrayContaining([
        "calculate",
        "getWeather",
        "webSearch",
        "fetch",
        "addAReasoningStep",
        "createArtifact",
        "archivio_cerca_pratiche",
        "posta_send_email",
      ]),
    );
    const result = (name: string) =>
      lines.find((l) => l.code === "a" && l.value.toolCallId === calls.find((c) => c.toolName === name).toolCallId)!
        .value.result;
    expect(result("calculate")).toBe(84);
    expect(result("posta_send_email")).toMatchObject({ type: "confirmation_required" });
    expect(result("createArtifact")).toMatchObject({
      success: true,
      invocationId: expect.any(String),
      taskId: expect.any(String),
    });
    expect(JSON.parse(result("webSearch"))).toEqual(
      expect.arrayContaining([expect.objectContaining({ url: expect.stringMatching(/^https:/) })]),
    );
    expect(lines.filter((l) => l.code === "f").length).toBeGreaterThan(2);
    expect(lines.at(-1)!.code).toBe("d");

    const text = lines
      .filter((l) => l.code === "0")
      .map((l) => l.value)
      .join("");
    const stored = await api.query<any[]>("chat.getMessage", "chat-every-code");
    expect(stored.map((m) => m.role)).toEqual(["user", "assistant"]);
    const reply = stored[1];
    expect(reply.content).toBe(text);
    expect(reply.id).toBe(lines[0]!.value.messageId);
    expect(reply.createdAt).toBeInstanceOf(Date);
    expect(reply.toolInvocations.map((t: any) => t.state)).toEqual(calls.map(() => "result"));
    expect(reply.parts.filter((p: any) => p.type === "step-start").length).toBe(
      lines.filter((l) => l.code === "f").length,
    );
    expect(reply.parts.find((p: any) => p.type === "reasoning").details).toEqual([
      expect.objectContaining({ type: "text", signature: expect.any(String) }),
      expect.objectContaining({ type: "redacted" }),
    ]);
    expect(reply.annotations).toEqual(lines.filter((l) => l.code === "8").flatMap((l) => l.value));

    const chat = await api.query<{ name: string }>("chat.getChat", "chat-every-code");
    expect(chat.name).toBe("Mostrami tutto: quanto fa 12*7? Ragiona e allega un file");
    expect((await api.query<{ id: string }[]>("chat.getLast")).map((c) => c.id)).toContain("chat-every-code");
    await devbox.idle();
  });

  it("reports an error part, answers tools that are off in text, and continues an assistant message", async () => {
    const failing = parseStream(
      await (await postChat(devbox.boxUrl, chatRequest("chat-error", "simula errore"))).text(),
    );
    expect(failing.at(-1)).toEqual({ code: "3", value: expect.stringContaining("errore simulato") });

    const off = parseStream(
      await (
        await postChat(
          devbox.boxUrl,
          chatRequest("chat-off", "quanto fa 3+4?", { enabledTools: { ...ALL_TOOLS, calcolo: false } }),
        )
      ).text(),
    );
    expect(off.some((l) => l.code === "9")).toBe(false);
    expect(
      off
        .filter((l) => l.code === "0")
        .map((l) => l.value)
        .join(""),
    ).toContain("disattivati: calcolo");

    const earlier = await api.query<any[]>("chat.getMessage", "chat-every-code");
    const continued = parseStream(
      await (await postChat(devbox.boxUrl, { ...chatRequest("chat-every-code", ""), messages: earlier })).text(),
    );
    expect(continued[0]).toEqual({ code: "f", value: { messageId: earlier[1].id } });
    const after = await api.query<any[]>("chat.getMessage", "chat-every-code");
    expect(after).toHaveLength(2);
    expect(after[1].content.startsWith(earlier[1].content)).toBe(true);
    expect(after[1].content.length).toBeGreaterThan(earlier[1].content.length);
    await devbox.idle();
  });

  it("writes a bulleted and a numbered list and links (one with a script address) when asked", async () => {
    const reply = parseStream(
      await (await postChat(devbox.boxUrl, chatRequest("chat-format", "Fammi un elenco e dammi qualche link"))).text(),
    );
    const text = reply
      .filter((l) => l.code === "0")
      .map((l) => l.value)
      .join("");
    expect(text).toContain(`\n\n${LIST_TEXT}`);
    expect(text).toContain(`\n\n${LINK_TEXT}`);
    expect(text).toMatch(/\n- la domanda\n- i documenti\n/);
    expect(text).toMatch(/\n1\. compila il modulo\n2\. /);
    expect(text).toContain("](javascript:");

    const plain = parseStream(await (await postChat(devbox.boxUrl, chatRequest("chat-plain", "Ciao"))).text());
    const plainText = plain
      .filter((l) => l.code === "0")
      .map((l) => l.value)
      .join("");
    expect(plainText).not.toContain(LIST_TEXT);
    expect(plainText).not.toContain(LINK_TEXT);
    await devbox.idle();
  });

  it("refuses bad requests with a reason in plain text and stores nothing", async () => {
    const other = await signIn(devbox, "Bruno Neri", "bruno@example.com");
    await postChat(
      devbox.boxUrl,
      chatRequest("chat-of-bruno", "ciao", { user: other.user.id }),
      jwtHeader(other.token),
    ).then((r) => r.text());
    const cases: [string, () => Promise<Response>, number, RegExp][] = [
      [
        "no credentials",
        () => postChat(devbox.boxUrl, chatRequest("c-bad-1", "ciao"), {}),
        401,
        /Authentication required/,
      ],
      [
        "not JSON",
        () =>
          fetch(`${devbox.boxUrl}/api/ai/chat`, {
            method: "POST",
            headers: { "content-type": "application/json", ...jwtHeader(token) },
            body: "{",
          }),
        400,
        /not valid JSON/,
      ],
      [
        "no messages",
        () => postChat(devbox.boxUrl, { ...chatRequest("c-bad-3", "x"), messages: [] }),
        400,
        /messages: the conversation is empty/,
      ],
      [
        "a role the box does not know",
        () =>
          postChat(devbox.boxUrl, {
            ...chatRequest("c-bad-4", "x"),
            messages: [{ id: "m", role: "robot", content: "x" }],
          }),
        400,
        /messages\.0\.role/,
      ],
      [
        "another user's id",
        () => postChat(devbox.boxUrl, chatRequest("c-bad-5", "ciao", { user: other.user.id })),
        403,
        /another user/,
      ],
      ["another user's chat", () => postChat(devbox.boxUrl, chatRequest("chat-of-bruno", "ciao")), 404, /No chat/],
    ];
    for (const [what, send, status, reason] of cases) {
      const res = await send();
      expect(res.status, what).toBe(status);
      expect(res.headers.get("content-type"), what).toMatch(/^text\/plain/);
      expect(await res.text(), what).toMatch(reason);
    }
    for (const id of ["c-bad-1", "c-bad-3", "c-bad-4", "c-bad-5"])
      expect(await api.query("chat.getChat", id)).toBeNull();
    expect(
      await client(devbox.boxUrl, jwtHeader(other.token)).query<any[]>("chat.getMessage", "chat-of-bruno"),
    ).toHaveLength(2);
  });
});

describe("stopping a reply", () => {
  it("stops the generation when the client aborts, and stores the partial reply", async () => {
    // Real pacing: the reply takes seconds, so the stop surely lands in the middle of it.
    const logLines: string[] = [];
    const paced = await suiteDevbox({ timeScale: 1, log: (line) => logLines.push(line) });
    try {
      const who = await signIn(paced, "Anna Verdi", "anna@example.com");
      const pacedApi = client(paced.boxUrl, jwtHeader(who.token));
      const body = { ...chatRequest("chat-stopped", "Ciao Vireo, come stai?"), user: who.user.id };
      const controller = new AbortController();
      const res = await postChat(paced.boxUrl, body, jwtHeader(who.token), controller.signal);
      const reader = res.body!.getReader();
      let seen = "";
      await within(
        5000,
        (async () => {
          while (!seen.includes('\n0:"')) seen += new TextDecoder().decode((await reader.read()).value);
        })(),
        "the first text piece",
      );
      controller.abort();
      await within(5000, paced.idle(), "the reply to stop");

      const stored = await pacedApi.query<any[]>("chat.getMessage", "chat-stopped");
      expect(stored.map((m) => m.role)).toEqual(["user", "assistant"]);
      const partial: string = stored[1].content;
      expect(partial.length).toBeGreaterThan(0);
      // Nothing was produced after the stop: the stored reply is a strict beginning of the whole one.
      const whole = parseStream(
        await (await postChat(devbox.boxUrl, chatRequest("chat-whole", "Ciao Vireo, come stai?"))).text(),
      )
        .filter((l) => l.code === "0")
        .map((l) => l.value)
        .join("");
      expect(whole.startsWith(partial)).toBe(true);
      expect(partial.length).toBeLessThan(whole.length / 2);
      expect(stored[1].parts.at(-1)).toEqual({ type: "text", text: partial });
      expect((await pacedApi.query<any[]>("chat.getMessage", "chat-stopped"))[1].content).toBe(partial);
      expect(logLines.filter((l) => l.includes("/api/ai/chat"))).toEqual([
        expect.stringMatching(/^box POST \/api\/ai\/chat 200 [\d.]+ms \(stopped by the client\)$/),
      ]);
    } finally {
      await paced.close();
    }
  });
});

describe("a real model behind the box", () => {
  let model: Server;
  const seen: any[] = [];

  beforeAll(async () => {
    // A small OpenAI-compatible server: streams "Buon" and "giorno!" as server-sent events.
    model = createServer((req, res) => {
      let body = "";
      req.on("data", (c) => (body += c));
      req.on("end", () => {
        seen.push({ path: req.url, body: JSON.parse(body) });
        res.writeHead(200, { "content-type": "text/event-stream" });
        for (const piece of ["Buon", "giorno!"])
          res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: piece } }] })}\n\n`);
        res.end("data: [DONE]\n\n");
      });
    });
    await new Promise<void>((resolve) => model.listen(0, "127.0.0.1", resolve));
  });
  afterAll(() => new Promise<void>((resolve) => model.close(() => resolve())));

  it("relays plain replies and the copilot to the model, while tools stay scripted", async () => {
    const port = (model.address() as AddressInfo).port;
    const relayed = await suiteDevbox({ openaiBaseUrl: `http://127.0.0.1:${port}/v1`, openaiModel: "piccolo" });
    try {
      const who = await signIn(relayed, "Anna Verdi", "anna@example.com");
      const plain = parseStream(
        await (
          await postChat(
            relayed.boxUrl,
            { ...chatRequest("chat-model", "Buongiorno!"), user: who.user.id },
            jwtHeader(who.token),
          )
        ).text(),
      );
      expect(plain.filter((l) => l.code === "0").map((l) => l.value)).toEqual(["Buon", "giorno!"]);
      expect(plain.at(-1)!.code).toBe("d");
      expect(seen[0]).toEqual({
        path: "/v1/chat/completions",
        body: { model: "piccolo", stream: true, messages: [{ role: "user", content: "Buongiorno!" }] },
      });

      const tool = parseStream(
        await (
          await postChat(
            relayed.boxUrl,
            { ...chatRequest("chat-model-2", "quanto fa 6*7"), user: who.user.id },
            jwtHeader(who.token),
          )
        ).text(),
      );
      expect(tool.find((l) => l.code === "a")!.value.result).toBe(42);
      expect(seen).toHaveLength(1);

      const copilot = await fetch(`${relayed.boxUrl}/api/ai/copilot`, {
        method: "POST",
        headers: { "content-type": "application/json", ...jwtHeader(who.token) },
        body: JSON.stringify({ system: "Sii breve.", prompt: "Scrivi un saluto", stream: true }),
      });
      expect(await copilot.text()).toBe(`data: {"text":"Buon"}\n\ndata: {"text":"giorno!"}\n\ndata: [DONE]\n\n`);
      expect(seen[1].body.messages).toEqual([
        { role: "system", content: "Sii breve." },
        { role: "user", content: "Scrivi un saluto" },
      ]);
    } finally {
      await relayed.close();
    }
  });
});
