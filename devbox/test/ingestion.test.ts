import { mkdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import type { Socket } from "socket.io-client";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { docxDocument, pdfDocument } from "./documents.js";
import { channelConnections, client, jwtHeader, signIn, suiteDevbox, within } from "./helpers.js";

let devbox: Devbox;
let token: string;
let api: ReturnType<typeof client>;
const channel = channelConnections(
  () => devbox.boxUrl,
  () => token,
);

beforeAll(async () => {
  devbox = await suiteDevbox({ maxUploadBytes: 256 * 1024 });
  token = (await signIn(devbox, "Anna Verdi", "anna@example.com")).token;
  api = client(devbox.boxUrl, jwtHeader(token));
});
afterEach(() => channel.closeAll());
afterAll(() => devbox?.close());

function upload(
  fields: Record<string, string>,
  files: [string, Buffer, string][],
  path = "/api/upload",
  auth = jwtHeader(token),
): Promise<Response> {
  const form = new FormData();
  for (const [k, v] of Object.entries(fields)) form.append(k, v);
  for (const [name, data, type] of files)
    form.append(path === "/api/upload" ? "files" : "file", new Blob([new Uint8Array(data)], { type }), name);
  return fetch(`${devbox.boxUrl}${path}`, { method: "POST", headers: auth, body: form });
}

async function newCollection(name: string, isTemporary = false): Promise<string> {
  const extra = isTemporary
    ? { strategy: "CHUNK", embedding: "V3S", resume: "MEDIUM", sst: false, intent: false, isTemporary: true }
    : {};
  return (await api.mutate<{ id: string }>("vector.add", { name, desc: "", ...extra })).id;
}

/** Every update of one file until it settles, in arrival order. */
function updatesOf(socket: Socket, clientId: string): Promise<any[]> {
  const seen: any[] = [];
  return within(
    8000,
    new Promise((resolve) => {
      socket.on("task_update", (u: any) => {
        if (u.client_id !== clientId) return;
        seen.push(u);
        if (u.status === "completed" || u.status === "failed") resolve(seen);
      });
    }),
    `the updates of ${clientId}`,
  );
}

const PDF_SENTENCE = "Il canone mensile della manutenzione ammonta a duecento euro.";
const DOCX_SENTENCE = "La consegna dei ricambi avviene presso il magazzino di Verona.";

async function searchInChat(
  collection: string,
  question: string,
): Promise<{ citation: string[]; results: { name: string; text: string }[] }> {
  const res = await fetch(`${devbox.boxUrl}/api/ai/chat`, {
    method: "POST",
    headers: { "content-type": "application/json", ...jwtHeader(token) },
    body: JSON.stringify({
      id: `search-${collection}-${question.length}`,
      messages: [{ id: "q", role: "user", content: question }],
      vector: [collection],
    }),
  });
  const lines = (await res.text()).split("\n").filter(Boolean);
  const call = lines.find((l) => l.startsWith("9:") && l.includes(`"documentSearch${collection}"`))!;
  const id = JSON.parse(call.slice(2)).toolCallId;
  const result = lines
    .map((l) => (l.startsWith("a:") ? JSON.parse(l.slice(2)) : null))
    .find((v) => v?.toolCallId === id)!.result;
  return JSON.parse(result);
}

describe("ingestion", () => {
  it("processes a PDF and a Word document to completion, in order, and then finds a sentence of each", async () => {
    const collection = await newCollection("Contratti");
    const socket = await channel.open();
    const pdfUpdates = updatesOf(socket, "upload-1-0-pdf");
    const docxUpdates = updatesOf(socket, "upload-1-1-docx");
    const pdf = pdfDocument([
      ["Contratto di manutenzione con Rossi Srl."],
      ["Durata: 24 mesi.", PDF_SENTENCE],
      ["Firmato a Milano."],
    ]);
    const first = await upload({ collection, file_id: "upload-1-0-pdf" }, [
      ["contratti/manutenzione.pdf", pdf, "application/pdf"],
    ]);
    expect(first.status).toBe(200);
    expect(await first.json()).toMatchObject({
      success: true,
      files: [
        {
          name: "manutenzione.pdf",
          client_id: "upload-1-0-pdf",
          path: `/dataai/${collection}/contratti/manutenzione.pdf`,
        },
      ],
    });
    const docx = docxDocument(["Condizioni di fornitura per Bianchi SpA.", DOCX_SENTENCE]);
    expect(
      (
        await upload({ collection, file_id: "upload-1-1-docx" }, [
          ["fornitura.docx", docx, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"],
        ])
      ).status,
    ).toBe(200);

    const pdfSeen = await pdfUpdates;
    expect(pdfSeen.map((u) => [u.status, u.task_data.phase])).toEqual([
      ["pending", "validation"],
      ["processing", "validation"],
      ["processing", "optimization"],
      ["colpali_processing", "colpali"],
      ["colpali_processing", "colpali"],
      ["colpali_processing", "colpali"],
      ["processing", "embedding"],
      ["processing", "saving_results"],
      ["colpali_completed", "completed"],
      ["graphrag_queued", "graphrag"],
      ["graphrag_starting", "graphrag"],
      ["graphrag_progress", "graphrag"],
      ["graphrag_progress", "graphrag"],
      ["graphrag_progress", "graphrag"],
      ["graphrag_processing", "graphrag"],
      ["graphrag_completed", "completed"],
      ["completed", "completed"],
    ]);
    expect(pdfSeen.find((u) => u.task_data.current_page === 3).message).toBe("Processing page 3/3");
    expect(pdfSeen.find((u) => u.status === "graphrag_processing").message).toMatch(
      /^Entities: \d+, Relationships: \d+$/,
    );
    for (const u of pdfSeen)
      expect(u.task_data).toMatchObject({
        client_id: "upload-1-0-pdf",
        collection_id: collection,
        is_chat_upload: false,
      });
    expect((await docxUpdates).at(-1).status).toBe("completed");

    const listing = await api.query<any[]>("vector.getFolderAndFile", {
      collection,
      folder: [`/dataai/${collection}`],
    });
    expect(listing.map((e) => [e.name, e.isDir, e.status, e.client_id])).toEqual([
      ["contratti", true, "completed", null],
      ["fornitura.docx", false, "completed", "upload-1-1-docx"],
    ]);
    expect(await api.query("vector.getStats", collection)).toEqual({
      fileInTotal: 2,
      fileCompleted: 2,
      fileError: 0,
      filePending: 0,
      fileProcessing: 0,
    });

    const fromPdf = await searchInChat(collection, "A quanto ammonta il canone mensile della manutenzione?");
    expect(fromPdf.results[0]).toMatchObject({
      name: "contratti/manutenzione.pdf",
      text: expect.stringContaining(PDF_SENTENCE),
    });
    // Signed for the user: a browser opening the citation sends no header.
    expect(fromPdf.citation[0]).toMatch(
      new RegExp(`^/files/dataai/${collection}/contratti/manutenzione\\.pdf\\?user=[^&]+&expires=\\d+&signature=`),
    );
    const fromDocx = await searchInChat(collection, "Dove avviene la consegna dei ricambi?");
    expect(fromDocx.results[0]).toMatchObject({ name: "fornitura.docx", text: expect.stringContaining(DOCX_SENTENCE) });

    const opened = await fetch(`${devbox.boxUrl}${fromPdf.citation[0]}`);
    expect(opened.headers.get("content-type")).toBe("application/pdf");
    expect(Buffer.from(await opened.arrayBuffer()).equals(pdf)).toBe(true);
  });

  it("ends a file that cannot be read as failed, with a message the user can act on", async () => {
    const collection = await newCollection("Illeggibili");
    const socket = await channel.open();
    const cases: [string, Buffer, RegExp][] = [
      [
        "rotto.pdf",
        Buffer.concat([Buffer.from("%PDF-1.4\n"), Buffer.alloc(4000, 7)]),
        /The PDF cannot be read: it is damaged or not a PDF\. Save or export it again/,
      ],
      ["vuoto.txt", Buffer.alloc(0), /The file is empty: upload it again/],
      ["finto.docx", Buffer.from("not a zip at all"), /The Word document cannot be read/],
      ["scansione.pdf", pdfDocument([[]]), /holds no text \(it may be a scan\)/],
    ];
    for (const [name, data, message] of cases) {
      const done = updatesOf(socket, `bad-${name}`);
      expect(
        (await upload({ collection, file_id: `bad-${name}` }, [[name, data, "application/octet-stream"]])).status,
        name,
      ).toBe(200);
      const last = (await done).at(-1);
      expect(last, name).toMatchObject({
        status: "failed",
        error: expect.stringMatching(message),
        task_data: { error: expect.stringMatching(message) },
      });
    }
    expect(await api.query("vector.getStats", collection)).toMatchObject({ fileInTotal: 4, fileError: 4 });
  });

  it("processes a chat document in its temporary collection, without the graph phase", async () => {
    const collection = await newCollection("Document: nota.md", true);
    const socket = await channel.open();
    const done = updatesOf(socket, "upload-99-123");
    const res = await upload({ collection, client_id: "upload-99-123", is_chat_upload: "true" }, [
      ["nota.md", Buffer.from("# Nota\n\nIl server di posta si riavvia ogni domenica."), "text/markdown"],
    ]);
    expect(res.status).toBe(200);
    const seen = await done;
    expect(seen.map((u) => u.status)).toEqual(expect.arrayContaining(["colpali_completed", "completed"]));
    expect(seen.some((u) => u.status.startsWith("graphrag_"))).toBe(false);
    expect(seen.every((u) => u.task_data.is_chat_upload === true && u.task_data.vector_id === collection)).toBe(true);
    expect((await searchInChat(collection, "Quando si riavvia il server di posta?")).results[0]!.text).toContain(
      "ogni domenica",
    );
  });
});

describe("uploads and files", () => {
  it("stores a chat attachment and serves it back at the address it answers", async () => {
    const res = await upload(
      {},
      [["foto.png", Buffer.from([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]), "image/png"]],
      "/api/files/upload",
    );
    expect(res.status).toBe(200);
    const body = (await res.json()) as { url: string; name: string; type: string };
    expect(body).toEqual({
      url: expect.stringMatching(/^\/api\/files\/[0-9a-f]{24}\/foto\.png\?key=[0-9a-f]{32}$/),
      name: "foto.png",
      type: "image/png",
    });
    const back = await fetch(`${devbox.boxUrl}${body.url}`);
    expect(back.headers.get("content-type")).toBe("image/png");
    expect(back.headers.get("x-content-type-options")).toBe("nosniff");
    expect([...new Uint8Array(await back.arrayBuffer())]).toEqual([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);
    for (const wrong of [
      body.url.replace(/key=.*/, "key="),
      body.url.replace(/key=./, "key=x"),
      body.url.split("?")[0]!,
    ]) {
      expect((await fetch(`${devbox.boxUrl}${wrong}`)).status, wrong).toBe(404);
    }
  });

  it("refuses bad uploads with a reason and stores nothing", async () => {
    const collection = await newCollection("Rifiuti");
    const other = await signIn(devbox, "Bruno Neri", "bruno@example.com");
    const big = Buffer.alloc(300 * 1024, 1);
    const cases: [string, () => Promise<Response>, number, RegExp][] = [
      [
        "no credentials",
        () => upload({ collection }, [["a.txt", Buffer.from("x"), "text/plain"]], "/api/upload", {}),
        401,
        /Authentication required/,
      ],
      ["no collection", () => upload({}, [["a.txt", Buffer.from("x"), "text/plain"]]), 400, /"collection"/],
      ["no file", () => upload({ collection }, []), 400, /at least one "files"/],
      [
        "a path that climbs out",
        () =>
          upload({ collection }, [
            ["ok.txt", Buffer.from("x"), "text/plain"],
            ["../../fuori.txt", Buffer.from("x"), "text/plain"],
          ]),
        400,
        /Not a valid file path/,
      ],
      [
        "someone else's collection",
        () =>
          upload({ collection }, [["a.txt", Buffer.from("x"), "text/plain"]], "/api/upload", jwtHeader(other.token)),
        404,
        /No collection/,
      ],
      ["too large", () => upload({ collection }, [["big.txt", big, "text/plain"]]), 413, /too large/],
      [
        "attachment too large",
        () => upload({}, [["big.png", big, "image/png"]], "/api/files/upload"),
        413,
        /too large/,
      ],
      ["attachment without its field", () => upload({ note: "x" }, [], "/api/files/upload"), 400, /"file" field/],
    ];
    for (const [what, send, status, reason] of cases) {
      const res = await send();
      expect(res.status, what).toBe(status);
      expect(((await res.json()) as { error: string }).error, what).toMatch(reason);
    }
    expect(await api.query("vector.getStats", collection)).toMatchObject({ fileInTotal: 0 });
  });

  it("never serves anything outside the collections' files", async () => {
    const collection = await newCollection("Percorsi");
    const socket = await channel.open();
    const done = updatesOf(socket, "paths-1");
    await upload({ collection, file_id: "paths-1" }, [["a/dentro.txt", Buffer.from("contenuto"), "text/plain"]]);
    await done;
    const folder = join(devbox.dataDir, "boxfs", "dataai", collection, "a");
    writeFileSync(join(devbox.dataDir, "segreto.txt"), "contenuto riservato 7f3a");
    mkdirSync(join(folder, "sub"));

    /** Sent as written, by the collection's owner: no client-side clean-up of dots or encodings. */
    const raw = (path: string): Promise<{ status: number; body: string }> =>
      new Promise((resolve, reject) => {
        const url = new URL(devbox.boxUrl);
        request({ host: url.hostname, port: url.port, path, method: "GET", headers: jwtHeader(token) }, (res) => {
          let body = "";
          res.on("data", (c) => (body += c));
          res.on("end", () => resolve({ status: res.statusCode!, body }));
        })
          .on("error", reject)
          .end();
      });

    expect(await raw(`/files/dataai/${collection}/a/dentro.txt`)).toEqual({ status: 200, body: "contenuto" });
    // A listed file replaced on disk by a link to somewhere else is not followed out of the tree.
    rmSync(join(folder, "dentro.txt"));
    symlinkSync(join(devbox.dataDir, "segreto.txt"), join(folder, "dentro.txt"));
    const attempts = [
      "/files/../box.sqlite",
      "/files/dataai/../../box.sqlite",
      `/files/dataai/${collection}/../../../segreto.txt`,
      "/files/%2e%2e/%2e%2e/segreto.txt",
      `/files/dataai/${collection}/a/%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2fsegreto.txt`,
      `/files/dataai/${collection}/a/..%5c..%5c..%5csegreto.txt`,
      "/files//etc/passwd",
      "/files/etc/passwd",
      `/files/dataai/${collection}/a/dentro.txt%00.pdf`,
      `/files/dataai/${collection}/a/dentro.txt`,
      `/files/dataai/${collection}/a/sub`,
      `/files/dataai/${collection}/a/%ZZ`,
    ];
    for (const path of attempts) {
      const { status, body } = await raw(path);
      expect([400, 404], path).toContain(status);
      expect(body, path).not.toContain("riservato 7f3a");
      expect(body, path).not.toContain("root:");
    }
  });
});
