import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Socket } from "socket.io-client";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { pdfDocument } from "./documents.js";
import { client, connect, identify, jwtHeader, nextEvent, signIn, suiteDevbox } from "./helpers.js";

let devbox: Devbox;
let token: string;
let api: ReturnType<typeof client>;
const sockets: Socket[] = [];

beforeAll(async () => {
  devbox = await suiteDevbox();
  token = (await signIn(devbox, "Anna Verdi", "anna@example.com")).token;
  api = client(devbox.boxUrl, jwtHeader(token));
});
afterEach(() => {
  for (const s of sockets.splice(0)) s.disconnect();
});
afterAll(() => devbox?.close());

/** A client connected as the signed-in user, together with the server status it was greeted with. */
async function online(): Promise<{ socket: Socket; status: { connectedUsers: number; processes: unknown[] } }> {
  const socket = connect(devbox.boxUrl);
  sockets.push(socket);
  const status = await nextEvent(socket, "server_status");
  await identify(socket, token);
  return { socket, status };
}

describe("presence", () => {
  it("tells everyone online when a second client connects and leaves", async () => {
    const first = await online();
    expect(first.status).toEqual({ connectedUsers: 1, processes: [] });

    const joined = nextEvent(first.socket, "user_connected");
    const second = await online();
    expect(second.status.connectedUsers).toBe(2);
    await joined;

    const asked = nextEvent(second.socket, "server_status");
    second.socket.emit("get_server_status");
    expect((await asked).connectedUsers).toBe(2);

    const left = nextEvent(first.socket, "user_disconnected");
    second.socket.disconnect();
    expect(await left).toEqual({ connectedUsers: 1 });
  });

  it("refuses a browser connection from a foreign site", async () => {
    const res = await fetch(`${devbox.boxUrl}/socket.io/?EIO=4&transport=polling`, {
      headers: { origin: "https://evil.example" },
    });
    expect(res.status).toBe(403);
  });
});

describe("processes and task updates", () => {
  it("reports a container start-up as a running process until it ends", async () => {
    const { socket } = await online();
    const started = nextEvent(socket, "process_update", (p: { status: string }) => p.status === "running");
    const ended = nextEvent(socket, "process_update", (p: { status: string }) => p.status !== "running");
    const plugin = await api.mutate<{ id: string; containerStatus: string }>("plugIn.installFromRegistry", {
      id: "fetch",
    });
    expect(plugin.containerStatus).toBe("not_found");

    const running = (await started) as unknown as { id: string };
    expect(running).toMatchObject({ name: "plugin_container", status: "running" });
    expect(await ended).toMatchObject({ id: running.id, status: "completed" });
    expect(await api.query("plugIn.getMCPPlugins")).toMatchObject([{ id: plugin.id, containerStatus: "running" }]);
  });

  it("lists running processes in the server status", async () => {
    // Work at real speed here, so the process is surely still running when the status is asked for.
    const slow = await suiteDevbox({ timeScale: 1 });
    const socket = connect(slow.boxUrl);
    sockets.push(socket);
    try {
      await nextEvent(socket, "server_status");
      const slowToken = (await signIn(slow, "Anna Verdi", "anna@example.com")).token;
      await identify(socket, slowToken);
      const started = nextEvent(socket, "process_update", (p: { status: string }) => p.status === "running");
      const slowApi = client(slow.boxUrl, jwtHeader(slowToken));
      await slowApi.mutate("plugIn.installFromRegistry", { id: "fetch" });
      const running = await started;
      const asked = nextEvent(socket, "server_status");
      socket.emit("get_server_status");
      expect(await asked).toEqual({ connectedUsers: 1, processes: [running] });
    } finally {
      socket.disconnect();
      await slow.close();
    }
  });

  it("processes a synchronised folder file by file, visible in events, listing and statistics", async () => {
    const share = join(devbox.dataDir, "boxfs", "shared", "contratti");
    mkdirSync(join(share, "2024"), { recursive: true });
    // A real PDF: the box reads the text of what it indexes.
    const offerPdf = pdfDocument([["Offerta per la fornitura di tre box."], ["Validità: 90 giorni."]]);
    writeFileSync(join(share, "offerta.pdf"), offerPdf);
    writeFileSync(join(share, "2024", "vuoto.txt"), "");
    const { id } = await api.mutate<{ id: string }>("vector.add", {
      name: "Contratti",
      desc: "",
      strategy: "DOCUMENT",
      resume: "NONE",
      embedding: "V3B",
      sst: true,
      intent: false,
    });

    const { socket } = await online();
    const updates: { status: string; task_data: { file_name: string; collection_id: string } }[] = [];
    socket.on("task_update", (u) => updates.push(u));
    const finished = (name: string, status: string) =>
      nextEvent(
        socket,
        "task_update",
        (u: { status: string; task_data: { file_name: string } }) =>
          u.task_data.file_name === name && u.status === status,
        5000,
      );
    const processed = Promise.all([finished("2024/vuoto.txt", "failed"), finished("offerta.pdf", "completed")]);
    expect(await api.mutate("vector.syncFolder", { folder: "/shared/contratti", collection: id })).toMatchObject({
      started: true,
      files: 2,
    });
    await processed;

    const offer = updates.filter((u) => u.task_data.file_name === "offerta.pdf").map((u) => u.status);
    expect(offer.slice(0, 2)).toEqual(["pending", "processing"]);
    expect(offer).toEqual(
      expect.arrayContaining(["colpali_processing", "colpali_completed", "graphrag_completed", "completed"]),
    );
    expect(
      updates
        .filter((u) => u.task_data.file_name === "2024/vuoto.txt")
        .map((u) => u.status)
        .at(-1),
    ).toBe("failed");

    const root = await api.query<
      { name: string; isDir: boolean; status: string; fileCount: number; parentSegments: string[] }[]
    >("vector.getFolderAndFile", {
      collection: id,
      folder: [`/dataai/${id}`, "/shared/contratti"],
    });
    expect(root.map((e) => [e.name, e.isDir, e.status])).toEqual([
      ["2024", true, "failed"],
      ["offerta.pdf", false, "completed"],
    ]);
    const sub = await api.query<{ name: string; absolutePath: string; parentSegments: string[] }[]>(
      "vector.getFolderAndFile",
      {
        collection: id,
        folder: [`/dataai/${id}`, `/dataai/${id}/2024`],
      },
    );
    expect(sub).toMatchObject([
      { name: "vuoto.txt", absolutePath: `/dataai/${id}/2024/vuoto.txt`, parentSegments: ["2024"] },
    ]);
    expect(await api.query("vector.getStats", id)).toEqual({
      fileInTotal: 2,
      fileCompleted: 1,
      fileError: 1,
      filePending: 0,
      fileProcessing: 0,
    });
    expect(await api.mutate("vector.checkfolder", "/shared/contratti")).toEqual({
      "/shared/contratti": { size: offerPdf.length, file_count: 2 },
    });

    const summaryDone = nextEvent(
      socket,
      "task_update",
      (u: { status: string; client_id: string }) => u.client_id === id && u.status === "summary_completed",
    );
    expect(await api.mutate("vector.startGraphRAGAnalysis", { collectionId: id, forceReprocess: false })).toEqual({
      status: "pending",
      started: true,
    });
    await summaryDone;
    expect(await api.query("vector.getGraphRAGStatus", id)).toEqual({ status: "completed" });
    const { summary } = await api.query<{
      summary: { summary_text: string; generated_at: Date; top_entities: { name: string }[] };
    }>("vector.getGraphRAGSummary", id);
    expect(summary.summary_text).toContain("offerta.pdf");
    expect(summary.generated_at).toBeInstanceOf(Date);
    expect(summary.top_entities.map((e) => e.name)).toContain("Offerta");
    expect(await api.mutate("vector.startGraphRAGAnalysis", { collectionId: id, forceReprocess: false })).toEqual({
      status: "completed",
      started: false,
    });
  });

  it("extracts a template from documents, reporting progress page by page", async () => {
    const { socket } = await online();
    const { id } = await api.mutate<{ id: string }>("docTemplate.add", { name: "Da estrarre", desc: "" });
    const updates: { task_id: string; task_name: string; status: string; currentPage: number; totalPages: number }[] =
      [];
    socket.on("task_update", (u) => updates.push(u));
    const done = nextEvent(
      socket,
      "task_update",
      (u: { task_id: string; task_name: string; status: string }) =>
        u.task_name === "template_extraction" && u.status === "completed",
    );
    const { taskId } = await api.mutate<{ taskId: string }>("docTemplate.extractFromDocument", {
      documentImages: [
        {
          url: `data:application/pdf;base64,${pdfDocument([
            ["1. Introduzione", "Chi siamo.", "2. Contesto", "Il mercato.", "3. Analisi", "I pagamenti e le penali."],
            ["4. Proposta", "La nostra offerta."],
          ]).toString("base64")}`,
          page: 1,
        },
        // A picture holds no text the box can read: it is left out, the PDF is enough.
        { url: "data:image/png;base64,iVBORw0=", page: 2 },
      ],
      saveTemplate: true,
      templateId: id,
      extractionPreferences: { focusAreas: "pagamenti, penali", specialInstructions: "", extractionType: "standard" },
    });
    expect((await done).task_id).toBe(taskId);

    const mine = updates.filter((u) => u.task_id === taskId);
    expect(mine.map((u) => [u.status, u.currentPage, u.totalPages])).toEqual([
      ["processing", 0, 2],
      ["processing", 1, 2],
      ["processing", 2, 2],
      ["processing", 2, 2],
      ["completed", 2, 2],
    ]);
    const template = await api.query<{
      sectionGroups: { name: string; top: boolean; argumentation: { name: string }[] }[];
    }>("docTemplate.get", id);
    expect(template.sectionGroups.map((sec) => [sec.name, sec.top])).toEqual([
      ["Documento 1", true],
      ["Introduzione", false],
      ["Contesto", false],
      ["Analisi", false],
      ["Proposta", false],
    ]);
    expect(template.sectionGroups[3]!.argumentation.map((a) => a.name)).toEqual(["pagamenti", "penali"]);
  });
});

describe("development burst of task updates", () => {
  it("sends the given updates in order to connected clients, and refuses a body that is not a list of objects", async () => {
    const { socket } = await online();
    const received: unknown[] = [];
    socket.on("task_update", (u: { task_id?: string }) => {
      if (u.task_id?.startsWith("burst-")) received.push(u);
    });
    const { id: collection } = await api.mutate<{ id: string }>("vector.add", { name: "Raffica", desc: "" });
    const updates = Array.from({ length: 5 }, (_, i) => ({
      task_id: `burst-${i}`,
      status: "processing",
      task_data: { client_id: `c${i}`, collection_id: collection, progress: i * 10 },
    }));
    const post = (body: unknown) =>
      fetch(`${devbox.boxUrl}/dev/task-updates`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(body),
      });
    const answer = await post({ updates, spreadMs: 50 });
    expect(answer.status).toBe(200);
    expect(await answer.json()).toMatchObject({ sent: 5 });
    await expect.poll(() => received.length).toBe(5);
    expect(received).toEqual(updates);

    expect((await post({ updates: ["not an object"] })).status).toBe(400);
    expect((await post({ updates, spreadMs: 120_000 })).status).toBe(400);
  });
});
