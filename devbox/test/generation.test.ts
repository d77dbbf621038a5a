import type { Socket } from "socket.io-client";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import {
  CallError,
  channelConnections,
  client,
  connect,
  identify,
  jwtHeader,
  nextEvent,
  signIn,
  suiteDevbox,
  within,
} from "./helpers.js";

let devbox: Devbox;
let token: string;
let userId: string;
let api: ReturnType<typeof client>;
const channel = channelConnections(
  () => devbox.boxUrl,
  () => token,
);

beforeAll(async () => {
  devbox = await suiteDevbox();
  const who = await signIn(devbox, "Anna Verdi", "anna@example.com");
  token = who.token;
  userId = who.user.id;
  api = client(devbox.boxUrl, jwtHeader(token));
});
afterEach(() => channel.closeAll());
afterAll(() => devbox?.close());

/** The updates of one generation, sent as JSON text, until it ends. */
function generationUpdates(socket: Socket, match: (u: any) => boolean): Promise<any[]> {
  const seen: any[] = [];
  return within(
    8000,
    new Promise((resolve) => {
      socket.on("task_update", (payload: unknown) => {
        if (typeof payload !== "string") return;
        const u = JSON.parse(payload);
        if (u.task_name !== "document_generation" || !match(u)) return;
        seen.push(u);
        if (u.status === "completed" || u.status === "failed") resolve(seen);
      });
    }),
    "the generation to end",
  );
}

const post = (path: string, body: unknown, headers: Record<string, string> = jwtHeader(token)) =>
  fetch(`${devbox.boxUrl}${path}`, {
    method: "POST",
    headers: { "content-type": "application/json", ...headers },
    body: JSON.stringify(body),
  });

describe("document generation", () => {
  it("writes a template's sections one by one and ends in an editor document", async () => {
    const { id: templateId } = await api.mutate<{ id: string }>("docTemplate.add", { name: "Offerta", desc: "" });
    const section = (id: string, name: string, top: boolean, time: number, extra: object = {}) => ({
      id,
      name,
      top,
      time,
      prompt: `Scrivi la parte ${name}.`,
      ...extra,
    });
    await api.mutate("docTemplate.save", {
      id: templateId,
      data: [
        section("g1", "Offerta", true, 0, { integration: [{ id: "q1", name: "Chi è il cliente?" }] }),
        section("s2", "Condizioni", false, 2, {
          argumentation: [
            { id: "p1", name: "Pagamento a 60 giorni" },
            { id: "p2", name: "Penali" },
          ],
        }),
        section("s1", "Presentazione", false, 1),
      ],
    });
    const generationId = await api.query<string>("chat.bson");
    await api.mutate("docTemplateInvocation.upsetInvocation", {
      name: "Offerta Rossi",
      docTemplateId: templateId,
      generationId,
      argument: [
        { id: "p1", checked: true },
        { id: "p2", checked: false },
      ],
      response: [{ id: "q1", response: "Rossi Srl di Milano" }],
    });

    const socket = await channel.open();
    // Listening before the request: the first updates may come before its answer is read.
    const ended = generationUpdates(socket, (u) => u.task_data.invocation_id === generationId);
    const res = await post("/api/ai/document-generation", { id: generationId, userId });
    expect(res.status).toBe(200);
    const { taskId } = (await res.json()) as { taskId: string };
    const updates = await ended;
    expect(updates.every((u) => u.task_id === taskId)).toBe(true);

    const starts = updates
      .filter((u) => u.status === "section_generation_start")
      .map((u) => [u.task_data.sectionName, u.task_data.currentSection, u.task_data.totalSections]);
    expect(starts).toEqual([
      ["Presentazione", 1, 2],
      ["Condizioni", 2, 2],
    ]);
    const last = updates.at(-1);
    expect(last).toMatchObject({
      status: "completed",
      task_data: { invocation_id: generationId, editorId: expect.any(String) },
    });
    const doc = await api.query<{ name: string; data: string }>("editor.get", last.task_data.editorId);
    expect(doc.name).toBe("Offerta Rossi");
    expect(doc.data).toMatch(/<h2>Presentazione<\/h2>[\s\S]*<h2>Condizioni<\/h2>/);
    expect(doc.data).toContain("Rossi Srl di Milano");
    expect(doc.data).toContain("<li>Pagamento a 60 giorni</li>");
    expect(doc.data).not.toContain("Penali");
    expect((await api.query<{ id: string }[]>("editor.getLast"))[0]!.id).toBe(last.task_data.editorId);

    const other = await signIn(devbox, "Bruno Neri", "bruno@example.com");
    const refusals: [unknown, Record<string, string>, number, RegExp][] = [
      [{ id: generationId, userId }, {}, 401, /Authentication required/],
      [{ id: generationId, userId: other.user.id }, jwtHeader(other.token), 404, /No snapshot/],
      [{ id: generationId, userId: other.user.id }, jwtHeader(token), 403, /another user/],
      [{ userId }, jwtHeader(token), 400, /id/],
    ];
    for (const [body, headers, status, reason] of refusals) {
      const refused = await post("/api/ai/document-generation", body, headers);
      expect(refused.status).toBe(status);
      expect(((await refused.json()) as { error: string }).error).toMatch(reason);
    }
  });

  it("takes a document stored for a generation slot into its collection and marks it done", async () => {
    const { id: vectorId } = await api.mutate<{ id: string }>("vector.add", { name: "Capitolati", desc: "" });
    const generationId = await api.query<string>("chat.bson");
    const fileId = await api.mutate<string>("chat.bsonmutation");
    const name = "capitolato.txt";
    const signed = await api.mutate<{ url: string; method: string }>("storage.generateV4UploadSignedUrl", {
      name: `${vectorId}-${fileId}-${name}`,
      path: "pdfs/",
      contentType: "text/plain",
    });
    expect(
      (
        await fetch(signed.url, {
          method: signed.method,
          headers: { "content-type": "text/plain" },
          body: "Il capitolato chiede la consegna entro trenta giorni.",
        })
      ).status,
    ).toBe(200);
    await api.mutate("docTemplateInvocation.createFile", {
      name,
      editorName: "Offerta",
      vectorId,
      fileId,
      status: "loading",
      invocationId: generationId,
      fileRef: "slot-1",
    });

    const socket = await channel.open();
    const done = nextEvent(
      socket,
      "task_update",
      (u: any) => typeof u === "object" && u.client_id === fileId && u.status === "completed",
      5000,
    );
    const res = await post("/pdf", { vectorId, fileId, name });
    expect(res.status).toBe(200);
    await done;
    const snapshot = await api.query<{ files: { fileRef: string; status: string }[] }>(
      "docTemplateInvocation.getInvocation",
      generationId,
    );
    expect(snapshot.files).toMatchObject([{ fileRef: "slot-1", status: "DONE" }]);
    expect((await post("/pdf", { vectorId, fileId, name: "mai-caricato.txt" })).status).toBe(404);
  });

  it("writes from the prompts with their mentions answered and from the slot documents, and tells a late connection how it ended", async () => {
    const { id: vectorId } = await api.mutate<{ id: string }>("vector.add", { name: "Bandi", desc: "" });
    const { id: templateId } = await api.mutate<{ id: string }>("docTemplate.add", { name: "Risposta", desc: "" });
    const mention = (id: string, label: string) => ({ type: "mention", attrs: { id, label } });
    const prompt = (...content: unknown[]) =>
      JSON.stringify({ type: "doc", content: [{ type: "paragraph", content }] });
    await api.mutate("docTemplate.save", {
      id: templateId,
      data: [
        {
          id: "rg",
          name: "Risposta al bando",
          top: true,
          time: 0,
          prompt: prompt({ type: "text", text: "Rivolgiti a " }, mention("rq1", "Ente?")),
          integration: [{ id: "rq1", name: "Ente?" }],
        },
        {
          id: "rs1",
          name: "Requisiti di consegna",
          top: false,
          time: 1,
          prompt: prompt({ type: "text", text: "Spiega la consegna per " }, mention("rq2", "Quale progetto?")),
          integration: [{ id: "rq2", name: "Quale progetto?" }],
        },
      ],
    });
    const generationId = await api.query<string>("chat.bson");
    await api.mutate("docTemplateInvocation.upsetInvocation", {
      name: "Risposta Comune",
      docTemplateId: templateId,
      generationId,
      response: [
        { id: "rq1", response: "Comune di Brescia" },
        { id: "rq2", response: "Progetto Ponte" },
      ],
    });
    const fileId = await api.mutate<string>("chat.bsonmutation");
    const name = "bando.txt";
    const signed = await api.mutate<{ url: string; method: string }>("storage.generateV4UploadSignedUrl", {
      name: `${vectorId}-${fileId}-${name}`,
      path: "pdfs/",
      contentType: "text/plain",
    });
    await fetch(signed.url, {
      method: signed.method,
      headers: { "content-type": "text/plain" },
      body: "La consegna dei lavori avviene entro novanta giorni dalla firma.",
    });
    await api.mutate("docTemplateInvocation.createFile", {
      docTemplateId: templateId,
      name,
      editorName: "Risposta Comune",
      vectorId,
      fileId,
      status: "loading",
      invocationId: generationId,
      fileRef: "slot-bando",
    });
    expect((await post("/pdf", { vectorId, fileId, name })).status).toBe(200);
    await devbox.idle();

    const res = await post("/api/ai/document-generation", { id: generationId, userId });
    const { taskId } = (await res.json()) as { taskId: string };
    await devbox.idle();

    // Joining after the end: the last update of the task is handed over once the connection says whose it is.
    const socket = connect(devbox.boxUrl);
    const replayed = nextEvent(
      socket,
      "task_update",
      (u: unknown) => typeof u === "string" && JSON.parse(u).task_id === taskId,
      5000,
    ).finally(() => socket.disconnect());
    await identify(socket, token);
    const last = JSON.parse((await replayed) as string);
    expect(last).toMatchObject({ status: "completed", task_data: { editorId: expect.any(String) } });
    const doc = await api.query<{ data: string }>("editor.get", last.task_data.editorId);
    expect(doc.data).toContain("Rivolgiti a Comune di Brescia");
    expect(doc.data).toContain("Spiega la consegna per Progetto Ponte");
    expect(doc.data).toContain("La consegna dei lavori avviene entro novanta giorni dalla firma.");
  });

  it.each([
    ["a readable document", "bando.txt", "text/plain", "La gara scade a marzo.", "DONE"],
    ["a damaged PDF", "rotto.pdf", "application/pdf", "%PDF-1.4 non un pdf", "ERROR"],
  ])("marks the slot record of %s %s once processed", async (_what, name, type, body, status) => {
    const { id: vectorId } = await api.mutate<{ id: string }>("vector.add", { name: "Esiti", desc: "" });
    const generationId = await api.query<string>("chat.bson");
    const fileId = await api.mutate<string>("chat.bsonmutation");
    const signed = await api.mutate<{ url: string; method: string }>("storage.generateV4UploadSignedUrl", {
      name: `${vectorId}-${fileId}-${name}`,
      path: "pdfs/",
      contentType: type,
    });
    await fetch(signed.url, { method: signed.method, headers: { "content-type": type }, body });
    await api.mutate("docTemplateInvocation.createFile", {
      name,
      editorName: "Esito",
      vectorId,
      fileId,
      status: "loading",
      invocationId: generationId,
      fileRef: "slot-esito",
    });
    expect((await post("/pdf", { vectorId, fileId, name })).status).toBe(200);
    await devbox.idle();
    const snapshot = await api.query<{ files: { status: string }[] }>(
      "docTemplateInvocation.getInvocation",
      generationId,
    );
    expect(snapshot.files.map((f) => f.status)).toEqual([status]);
  });

  it.each([
    ["a name climbing out of the folder", "../../etc/passwd"],
    ["a name holding a folder", "sub/bando.pdf"],
  ])("refuses to take %s from storage", async (_what, name) => {
    const { id: vectorId } = await api.mutate<{ id: string }>("vector.add", { name: "Altro", desc: "" });
    const fileId = await api.mutate<string>("chat.bsonmutation");
    const res = await post("/pdf", { vectorId, fileId, name });
    expect(res.status).toBe(400);
    expect(((await res.json()) as { error: string }).error).toMatch(/./);
  });

  it("lets the assistant write a document whose state the chat can read back", async () => {
    const socket = await channel.open();
    const ended = generationUpdates(socket, () => true);
    const res = await post("/api/ai/chat", {
      id: "chat-artifact",
      messages: [{ id: "m1", role: "user", content: "Scrivi un documento «Piano ferie 2025»" }],
      user: userId,
    });
    const lines = (await res.text()).split("\n").filter(Boolean);
    const result = lines
      .map((l) => (l.startsWith("a:") ? JSON.parse(l.slice(2)).result : null))
      .find((r) => r?.documentTitle);
    expect(result).toMatchObject({
      success: true,
      documentTitle: "Piano ferie 2025",
      invocationId: expect.any(String),
      clientId: expect.any(String),
      taskId: expect.any(String),
    });
    const updates = await ended;
    expect(updates.every((u) => u.task_data.invocation_id === result.invocationId)).toBe(true);
    expect(updates.map((u) => u.status)).toEqual(
      expect.arrayContaining(["tool_call_start", "section_generation_start", "section_complete", "completed"]),
    );
    expect(updates.every((u) => u.client_id === result.clientId)).toBe(true);

    await devbox.idle();
    const state = await api.query<any>("artifactState.get", {
      chatId: "chat-artifact",
      invocationId: result.invocationId,
    });
    expect(state).toMatchObject({
      status: "completed",
      isCompleted: true,
      taskId: result.taskId,
      completedSections: ["Introduzione", "Sviluppo", "Conclusioni"],
    });
    expect((await api.query<{ name: string }>("editor.get", state.editorId)).name).toBe("Piano ferie 2025");
  });
});

describe("the copilot", () => {
  it("streams data lines of text ending with [DONE], doing what the editor's prompt asks", async () => {
    const system = "You are a helpful writing assistant.";
    const cases: [string, string][] = [
      [
        'Make this text shorter while keeping the main points\n\nText to modify: "il gatto dorme sul divano tutto il giorno"',
        "Il gatto dorme sul.",
      ],
      ['Fix spelling and grammar errors in this text\n\nText to modify: "ciao a tutti"', "Ciao a tutti."],
      [
        'Change the tone of this text to be more casual\n\nText to modify: "La riunione è rinviata."',
        "Allora, la riunione è rinviata.",
      ],
    ];
    for (const [prompt, expected] of cases) {
      const res = await fetch(`${devbox.boxUrl}/api/ai/copilot`, {
        method: "POST",
        headers: { "content-type": "application/json", ...jwtHeader(token) },
        body: JSON.stringify({ system, prompt, stream: true }),
      });
      expect(res.status).toBe(200);
      const events = (await res.text()).split("\n").filter(Boolean);
      expect(events.every((l) => l.startsWith("data: "))).toBe(true);
      expect(events.at(-1)).toBe("data: [DONE]");
      expect(
        events
          .slice(0, -1)
          .map((l) => JSON.parse(l.slice(6)).text)
          .join(""),
      ).toBe(expected);
    }
    const empty = await fetch(`${devbox.boxUrl}/api/ai/copilot`, {
      method: "POST",
      headers: { "content-type": "application/json", ...jwtHeader(token) },
      body: JSON.stringify({ system, prompt: "", stream: true }),
    });
    expect(empty.status).toBe(400);
  });
});

describe("the failure switch", () => {
  it("makes the next calls of a procedure or an endpoint fail as asked, then lets them through", async () => {
    const arm = (body: unknown) => post("/dev/fail", body, {});
    expect(
      (await arm({ target: "chat.getLast", status: 500, message: "Database non raggiungibile", count: 2 })).status,
    ).toBe(200);
    expect((await arm({ target: "/api/ai/chat", status: 429, message: "Troppe richieste" })).status).toBe(200);
    expect((await arm({ target: "/api/upload", status: 503, message: "Box occupato" })).status).toBe(200);

    for (let i = 0; i < 2; i++) {
      const err = await api.query("chat.getLast").catch((e: unknown) => e);
      expect(err).toBeInstanceOf(CallError);
      expect(err).toMatchObject({
        message: "Database non raggiungibile",
        code: "INTERNAL_SERVER_ERROR",
        httpStatus: 500,
      });
    }
    expect(await api.query("chat.getLast")).toBeInstanceOf(Array);

    const chat = await post("/api/ai/chat", {
      id: "chat-fail",
      messages: [{ id: "m", role: "user", content: "ciao" }],
    });
    expect([chat.status, await chat.text()]).toEqual([429, "Troppe richieste"]);
    const upload = await fetch(`${devbox.boxUrl}/api/upload`, {
      method: "POST",
      headers: jwtHeader(token),
      body: new FormData(),
    });
    expect([upload.status, await upload.json()]).toEqual([503, { error: "Box occupato" }]);
    expect(
      (await post("/api/ai/chat", { id: "chat-fail", messages: [{ id: "m", role: "user", content: "ciao" }] })).status,
    ).toBe(200);

    const refused: unknown[] = [
      { target: "chat.getLast", status: 418 },
      { target: "no spaces allowed", status: 500 },
      { target: "/dev/fail", status: 500 },
      { target: "/x", status: 200 },
    ];
    for (const body of refused) expect((await arm(body)).status).toBe(400);
    await arm({ target: "chat.getChat", status: 404 });
    expect(await arm({ reset: true }).then((r) => r.json())).toEqual({ armed: [] });
    expect(await api.query("chat.getChat", "chat-fail")).toMatchObject({ id: "chat-fail" });
    await devbox.idle();
  });
});
