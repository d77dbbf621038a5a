// Users kept apart, and files reported as they are: the channel sends each user only their own
// task updates; the box's file tree shows no one another user's collection; a collection's files
// open at a signed address only for its members; what the box cannot read fails and says why; the
// newest copy of a file is the one indexed; an upload too large is refused before it is read.
import { mkdirSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import type { Socket } from "socket.io-client";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import type { FixedClock } from "../src/clock.js";
import { pdfDocument, pptxDocument, xlsxDocument } from "./documents.js";
import { client, connect, identify, jwtHeader, nextEvent, signIn, suiteDevbox, within } from "./helpers.js";

let devbox: Devbox;
const users = {} as Record<"anna" | "bruno" | "carla", { token: string; id: string; api: ReturnType<typeof client> }>;
const sockets: Socket[] = [];

beforeAll(async () => {
  devbox = await suiteDevbox({ maxUploadBytes: 256 * 1024 });
  for (const [key, name] of [
    ["anna", "Anna Verdi"],
    ["bruno", "Bruno Neri"],
    ["carla", "Carla Bianchi"],
  ] as const) {
    const who = await signIn(devbox, name, `${key}@example.com`);
    users[key] = { token: who.token, id: who.user.id, api: client(devbox.boxUrl, jwtHeader(who.token)) };
  }
});
afterEach(() => {
  for (const s of sockets.splice(0)) s.disconnect();
});
afterAll(() => devbox?.close());

async function socketOf(token?: string): Promise<Socket> {
  const socket = connect(devbox.boxUrl);
  sockets.push(socket);
  await nextEvent(socket, "server_status");
  if (token) await identify(socket, token);
  return socket;
}

async function collectionOf(user: keyof typeof users, name: string): Promise<string> {
  return (await users[user].api.mutate<{ id: string }>("vector.add", { name, desc: "" })).id;
}

function upload(user: keyof typeof users, collection: string, files: [string, Buffer][], fileId?: string) {
  const form = new FormData();
  form.append("collection", collection);
  if (fileId) form.append("file_id", fileId);
  for (const [name, data] of files) form.append("files", new Blob([new Uint8Array(data)]), name);
  return fetch(`${devbox.boxUrl}/api/upload`, { method: "POST", headers: jwtHeader(users[user].token), body: form });
}

/** The passages a chat search of the collection finds for the question. */
async function search(
  collection: string,
  question: string,
  base = devbox.boxUrl,
  token = users.anna.token,
): Promise<string[]> {
  const res = await fetch(`${base}/api/ai/chat`, {
    method: "POST",
    headers: { "content-type": "application/json", ...jwtHeader(token) },
    body: JSON.stringify({
      id: `search-${collection}-${question.length}-${Date.now()}`,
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
  return (JSON.parse(result) as { results: { text: string }[] }).results.map((r) => r.text);
}

describe("the channel", () => {
  it("sends a file's progress to its owner and the collection's members only; others hear presence alone", async () => {
    const shared = await collectionOf("anna", "Condivisa");
    await users.anna.api.mutate("user.createUserPermission", {
      id: shared,
      table: "vector",
      userId: users.carla.id,
      editor: false,
      owner: false,
    });
    const owner = await socketOf(users.anna.token);
    const member = await socketOf(users.carla.token);
    const other = await socketOf(users.bruno.token);
    const anonymous = await socketOf();
    const heard = new Map<Socket, unknown[]>();
    for (const s of [member, other, anonymous]) {
      heard.set(s, []);
      for (const event of ["task_update", "process_update"]) s.on(event, (p: unknown) => heard.get(s)!.push(p));
    }
    const ownerDone = nextEvent(owner, "task_update", (u: { client_id: string; status: string }) => {
      return u.client_id === "chan-1" && u.status === "completed";
    });
    const memberDone = nextEvent(member, "task_update", (u: { client_id: string; status: string }) => {
      return u.client_id === "chan-1" && u.status === "completed";
    });
    expect(
      (await upload("anna", shared, [["verbale.txt", Buffer.from("Riunione del consiglio.")]], "chan-1")).status,
    ).toBe(200);
    await Promise.all([ownerDone, memberDone]);
    await devbox.idle();
    expect(heard.get(other)).toEqual([]);
    expect(heard.get(anonymous)).toEqual([]);

    // Joining later: nothing is replayed to a connection that does not say whose it is, and its
    // status lists no one's processes; the owner gets the file's last update once identified.
    const late = await socketOf();
    const lateHeard: unknown[] = [];
    late.on("task_update", (u: unknown) => lateHeard.push(u));
    late.emit("get_server_status");
    expect(await nextEvent(late, "server_status")).toMatchObject({ processes: [] });
    const replay = await socketOf();
    const replayed = nextEvent(replay, "task_update", (u: { client_id: string }) => u.client_id === "chan-1");
    await identify(replay, users.anna.token);
    expect(await replayed).toMatchObject({ status: "completed" });
    expect(lateHeard).toEqual([]);
  });
});

describe("the box's file tree", () => {
  it("shows no user another's collection, whatever folder is checked or synchronised", async () => {
    const annas = await collectionOf("anna", "Riservata");
    expect((await upload("anna", annas, [["segreto.txt", Buffer.from("Stipendi 2025.")]])).status).toBe(200);
    mkdirSync(join(devbox.dataDir, "boxfs", "comune"), { recursive: true });
    writeFileSync(join(devbox.dataDir, "boxfs", "comune", "listino.txt"), "Listino prezzi.");
    await devbox.idle();

    const fileCount = async (user: keyof typeof users, folder: string) =>
      (await users[user].api.mutate<Record<string, { file_count: number }>>("vector.checkfolder", folder))[folder]
        ?.file_count;
    // Bruno has no collection: from the root he sees the shared folder alone, and nothing under /dataai.
    expect(await fileCount("bruno", "/")).toBe(1);
    expect(await fileCount("bruno", "/comune")).toBe(1);
    for (const folder of ["/dataai", "/dataai/", "/comune/../dataai"])
      expect(await fileCount("bruno", folder), folder).toBe(0);
    expect(await fileCount("anna", "/dataai")).toBeGreaterThan(0);
    expect(await users.bruno.api.mutate("vector.checkfolder", `/dataai/${annas}`)).toEqual({});

    const brunos = await collectionOf("bruno", "Mia");
    await expect(
      users.bruno.api.mutate("vector.syncFolder", { folder: `/dataai/${annas}`, collection: brunos }),
    ).rejects.toMatchObject({ code: "NOT_FOUND" });
    await users.bruno.api.mutate("vector.syncFolder", { folder: "/", collection: brunos });
    await devbox.idle();
    const listed = JSON.stringify(
      await users.bruno.api.query("vector.getFolderAndFile", { collection: brunos, folder: [`/dataai/${brunos}`] }),
    );
    expect(listed).toContain("comune");
    expect(listed).not.toContain(annas);
    const inside = await users.bruno.api.query<{ name: string }[]>("vector.getFolderAndFile", {
      collection: brunos,
      folder: [`/dataai/${brunos}`, `/dataai/${brunos}/dataai`],
    });
    expect(inside.map((e) => e.name)).not.toContain(annas);
  });

  it("opens a collection's file at a signed address for its members only, while they are members", async () => {
    const id = await collectionOf("anna", "Da aprire");
    await users.anna.api.mutate("user.createUserPermission", {
      id,
      table: "vector",
      userId: users.carla.id,
      editor: false,
      owner: false,
    });
    expect((await upload("anna", id, [["nota.txt", Buffer.from("Testo della nota.")]])).status).toBe(200);
    await devbox.idle();
    const { url } = await users.carla.api.mutate<{ url: string }>("vector.fileAddress", {
      path: `/dataai/${id}/nota.txt`,
    });
    const open = (address: string) => fetch(`${devbox.boxUrl}${address}`);
    const opened = await open(url);
    expect([opened.status, await opened.text()]).toEqual([200, "Testo della nota."]);
    expect((await open(url.split("?")[0]!)).status).toBe(401);
    expect((await open(url.replace(/signature=[^&]+/, "signature=AAAA"))).status).toBe(403);
    expect((await open(url.replace("nota.txt", "altro.txt"))).status).toBe(403);
    await expect(
      users.bruno.api.mutate("vector.fileAddress", { path: `/dataai/${id}/nota.txt` }),
    ).rejects.toMatchObject({ code: "NOT_FOUND" });

    await users.anna.api.mutate("user.deletePermisson", { id, table: "vector", userId: users.carla.id });
    expect((await open(url)).status).toBe(404);
    const own = await users.anna.api.mutate<{ url: string }>("vector.fileAddress", { path: `/dataai/${id}/nota.txt` });
    (devbox.clock as FixedClock).advance(11 * 60 * 1000);
    const expired = await open(own.url);
    expect(expired.status).toBe(403);
    expect(await expired.text()).toMatch(/expired/);
  });
});

describe("files the box cannot read", () => {
  it("reads the text of workbooks and presentations, and fails the kinds it cannot read with a message naming them", async () => {
    const collection = await collectionOf("anna", "Formati");
    const cases: [string, Buffer, RegExp | string][] = [
      [
        "listino.xlsx",
        xlsxDocument([
          [
            ["Articolo", "Prezzo"],
            ["Caldaia a condensazione", "1200"],
          ],
        ]),
        "Caldaia a condensazione",
      ],
      [
        "riunione.pptx",
        pptxDocument([["Ordine del giorno"], ["Rinnovo del magazzino di Verona"]]),
        "magazzino di Verona",
      ],
      ["vecchio.doc", Buffer.from("\xd0\xcf\x11\xe0 Word 97", "latin1"), /Word 97-2003 documents \(\.doc\)/],
      [
        "vecchia.ppt",
        Buffer.from("\xd0\xcf\x11\xe0 PowerPoint", "latin1"),
        /PowerPoint 97-2003 presentations \(\.ppt\)/,
      ],
      ["vecchio.xls", Buffer.from("\xd0\xcf\x11\xe0 Excel", "latin1"), /Excel 97-2003 workbooks \(\.xls\)/],
      ["foto.png", Buffer.from([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]), /Pictures \(\.png\) hold no text/],
      ["scansione.jpg", Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2]), /Pictures \(\.jpg\) hold no text/],
      ["rotto.xlsx", Buffer.from("not a zip"), /The Excel workbook cannot be read/],
    ];
    const socket = await socketOf(users.anna.token);
    for (const [name, data, expected] of cases) {
      const ended = nextEvent(
        socket,
        "task_update",
        (u: { client_id: string; status: string }) =>
          u.client_id === name && ["completed", "failed"].includes(u.status),
        8000,
      );
      expect((await upload("anna", collection, [[name, data]], name)).status).toBe(200);
      const last = (await ended) as unknown as { status: string; error: string | null };
      if (typeof expected === "string") {
        expect(last.status, name).toBe("completed");
        expect((await search(collection, expected)).join(" "), name).toContain(expected);
      } else expect(last, name).toMatchObject({ status: "failed", error: expect.stringMatching(expected) });
    }
    const listing = await users.anna.api.query<{ name: string; status: string; message: string | null }[]>(
      "vector.getFolderAndFile",
      { collection, folder: [`/dataai/${collection}`] },
    );
    expect(listing.filter((e) => e.status === "completed").map((e) => e.name)).toEqual([
      "listino.xlsx",
      "riunione.pptx",
    ]);
    expect(listing.find((e) => e.name === "foto.png")).toMatchObject({
      status: "failed",
      message: expect.stringMatching(/\.png/),
    });
  });
});

describe("a file stored again while its first copy is processed", () => {
  it("indexes the newer text only, says the upload replaced a file, and lists the file as waiting until then", async () => {
    // Processing at a tenth of real time, so the second copy surely arrives while the first is worked on.
    const slow = await suiteDevbox({ timeScale: 0.1 });
    try {
      const who = await signIn(slow, "Anna Verdi", "anna@example.com");
      const api = client(slow.boxUrl, jwtHeader(who.token));
      const collection = (await api.mutate<{ id: string }>("vector.add", { name: "Versioni", desc: "" })).id;
      const send = (text: string) => {
        const form = new FormData();
        form.append("collection", collection);
        form.append("files", new Blob([new Uint8Array(pdfDocument([[text]]))]), "contratto.pdf");
        return fetch(`${slow.boxUrl}/api/upload`, { method: "POST", headers: jwtHeader(who.token), body: form });
      };
      const listed = async () =>
        (
          await api.query<{ name: string; status: string }[]>("vector.getFolderAndFile", {
            collection,
            folder: [`/dataai/${collection}`],
          })
        ).map((e) => [e.name, e.status]);

      expect(await (await send("Prima versione: la consegna avviene a Milano.")).json()).toMatchObject({
        files: [{ name: "contratto.pdf", replaced: false }],
      });
      await expect.poll(listed, { timeout: 5000, interval: 20 }).toEqual([["contratto.pdf", "in_progress"]]);
      expect(await (await send("Seconda versione: la consegna avviene a Torino.")).json()).toMatchObject({
        files: [{ name: "contratto.pdf", replaced: true }],
      });
      expect(await listed()).toEqual([["contratto.pdf", "pending"]]);
      await slow.idle();
      expect(await listed()).toEqual([["contratto.pdf", "completed"]]);
      const found = (await search(collection, "Dove avviene la consegna?", slow.boxUrl, who.token)).join(" ");
      expect(found).toContain("Torino");
      expect(found).not.toContain("Milano");
    } finally {
      await slow.close();
    }
  }, 20_000);
});

describe("an upload above the limit", () => {
  it("is refused from its declared length before any of its body is read, and nothing is stored", async () => {
    const collection = await collectionOf("anna", "Grandi");
    const url = new URL(devbox.boxUrl);
    const answer = await within(
      5000,
      new Promise<{ status: number; body: string }>((resolve, reject) => {
        const req = request({
          host: url.hostname,
          port: url.port,
          path: "/api/upload",
          method: "POST",
          headers: {
            ...jwtHeader(users.anna.token),
            "content-type": "multipart/form-data; boundary=x",
            // A gigabyte announced; not a byte of it is sent.
            "content-length": String(1024 * 1024 * 1024),
          },
        });
        req.on("response", (res) => {
          let body = "";
          res.on("data", (c) => (body += c));
          res.on("end", () => resolve({ status: res.statusCode!, body }));
        });
        req.on("error", reject);
        req.flushHeaders();
      }),
      "the answer to an upload whose body never comes",
    );
    expect(answer.status).toBe(413);
    expect(JSON.parse(answer.body).error).toMatch(/too large: the limit is 262144 bytes/);
    expect(await users.anna.api.query("vector.getStats", collection)).toMatchObject({ fileInTotal: 0 });
  });
});
