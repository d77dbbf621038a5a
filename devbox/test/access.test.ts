// Who may call what. Every procedure devbox serves (the box's and the account server's) and every
// route of the box is called as the owner of a shared collection and template, as a member with
// each role (editor, viewer), as a user they were never shared with, and with no credential; the
// outcomes expected are the one table below. The table must name exactly what devbox serves: a
// procedure or route added without a row fails the first test.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { servedProcedures, type Devbox } from "../src/index.js";
import { CallError, client, jwtHeader, signIn, suiteDevbox } from "./helpers.js";

type Actor = "owner" | "editor" | "viewer" | "stranger" | "none";
const ACTORS: Actor[] = ["stranger", "viewer", "editor", "none", "owner"];

/**
 * ok: answered with data; allowed: answered (possibly empty); denied: refused as missing or
 * forbidden, or answered empty; unauthorized: refused for want of a credential.
 */
type Outcome = "ok" | "allowed" | "denied" | "unauthorized";
type Expected = Record<Actor, Outcome> | "development switch";

const row = (owner: Outcome, editor: Outcome, viewer: Outcome, stranger: Outcome, none: Outcome = "unauthorized") =>
  ({ owner, editor, viewer, stranger, none }) as const;

/** Every signed-in user, on their own data. */
const SELF = row("allowed", "allowed", "allowed", "allowed");
/** A user's own item: chats, documents, plugins. Nobody else reaches it, whatever is shared. */
const PERSONAL = row("ok", "denied", "denied", "denied");
/** A shared item, by the least role that may do it. */
const VIEW = row("ok", "ok", "ok", "denied");
const EDIT = row("ok", "ok", "denied", "denied");
const OWN = row("ok", "denied", "denied", "denied");
/** Open to anyone: the health probe; addresses whose signature or key is the credential. */
const OPEN = row("ok", "ok", "ok", "ok", "ok");

/** What the box serves, and what each caller gets. */
const EXPECTED: Record<string, Expected> = {
  "chat.bson": SELF,
  "chat.bsonmutation": SELF,
  "chat.getLast": SELF,
  "chat.getChat": PERSONAL,
  "chat.getMessage": PERSONAL,
  "chat.createCustomChat": SELF,
  "chat.setChat": PERSONAL,
  "chat.deleteChat": PERSONAL,
  "chat.updateToolSettings": PERSONAL,
  "chat.getOg": SELF,
  "artifactState.get": row("allowed", "denied", "denied", "denied"),
  "artifactState.markViewed": PERSONAL,
  "editor.getLast": SELF,
  "editor.get": PERSONAL,
  "editor.createBlank": SELF,
  "editor.update": PERSONAL,
  "editor.setEditor": PERSONAL,
  "editor.delete": PERSONAL,
  "model.getViewer": SELF,
  "model.getEditor": SELF,
  "vector.getAll": SELF,
  "vector.getAllWithTemporary": SELF,
  "vector.get": VIEW,
  "vector.add": SELF,
  "vector.update": EDIT,
  "vector.delete": OWN,
  "vector.checkfolder": VIEW,
  "vector.syncFolder": EDIT,
  "vector.fileAddress": VIEW,
  "vector.getFolderAndFile": VIEW,
  "vector.getStats": VIEW,
  "vector.getGraphRAGStatus": VIEW,
  "vector.getGraphRAGSummary": VIEW,
  "vector.getGraphRAGGraph": VIEW,
  "vector.startGraphRAGAnalysis": EDIT,
  "docTemplate.getAll": SELF,
  "docTemplate.get": VIEW,
  "docTemplate.add": SELF,
  "docTemplate.update": EDIT,
  "docTemplate.delete": OWN,
  "docTemplate.save": EDIT,
  "docTemplate.extractFromDocument": EDIT,
  // A template's members see the snapshots made from it; only their author changes one.
  "docTemplateInvocation.getInvocations": VIEW,
  "docTemplateInvocation.getInvocation": VIEW,
  "docTemplateInvocation.upsetInvocation": PERSONAL,
  "docTemplateInvocation.createFile": PERSONAL,
  "docTemplateInvocation.deleteFile": PERSONAL,
  "interaction.getAll": SELF,
  "interaction.setLove": PERSONAL,
  "plugIn.getMCPPlugins": SELF,
  "plugIn.getEnabledMCPPlugins": SELF,
  "plugIn.getRegistryPlugins": SELF,
  "plugIn.getOurRegistryPlugins": SELF,
  "plugIn.getUserConfig": PERSONAL,
  "plugIn.updateUserConfig": PERSONAL,
  "plugIn.installFromRegistry": SELF,
  "plugIn.updateFromRegistry": PERSONAL,
  "plugIn.toggle": PERSONAL,
  "plugIn.delete": PERSONAL,
  "plugIn.startContainer": PERSONAL,
  "plugIn.stopContainer": PERSONAL,
  "plugIn.getLogs": PERSONAL,
  "user.getToolSettings": SELF,
  "user.updateToolSettings": SELF,
  "user.getListOfUsersPermisson": VIEW,
  "user.createUserPermission": OWN,
  "user.updateUserPermisson": OWN,
  // Owners manage access; a member may give up their own (the row removes the editor's entry).
  "user.deletePermisson": row("ok", "ok", "denied", "denied"),
  // Upload addresses for a collection's picture: for those who may change the collection.
  "storage.generateV4UploadSignedUrl": EDIT,

  "GET /health": OPEN,
  "POST /api/ai/chat": PERSONAL,
  "POST /api/files/upload": SELF,
  "GET ^\\/api\\/files\\/(?<id>[0-9a-f]{24})\\/(?<name>[^/]+)$": OPEN,
  "POST /api/upload": EDIT,
  "POST /pdf": EDIT,
  "GET ^\\/files\\/.+$": VIEW,
  "POST /api/ai/document-generation": PERSONAL,
  "POST /api/ai/copilot": SELF,
  "PUT ^\\/storage\\/(?<prefix>[^/]+)\\/(?<name>[^/]+)$": OPEN,
  "GET ^\\/storage\\/(?<prefix>[^/]+)\\/(?<name>[^/]+)$": OPEN,
  // Switches for tests and demos, served unless devbox runs with --no-dev-routes; no user data.
  "POST /dev/health": "development switch",
  "POST /dev/idle": "development switch",
  "POST /dev/task-updates": "development switch",
  "POST /dev/drop-connections": "development switch",
  "POST /dev/clock": "development switch",
  "POST /dev/fail": "development switch",
  "POST /dev/answers": "development switch",
  "GET /dev/writes": "development switch",
  "DELETE /dev/writes": "development switch",

  // The account server's procedures: each acts on the caller's own account. Last, since the
  // owner's call of deleteUser closes the owner's account.
  "auth.user.getUser": SELF,
  "auth.user.getBoxAdress": SELF,
  "auth.user.updateboxAdress": SELF,
  "auth.user.getLanguage": SELF,
  "auth.user.updateLanguage": SELF,
  "auth.user.updateUser": PERSONAL,
  "auth.user.getUsers": SELF,
  "auth.user.searchUsers": SELF,
  "auth.user.deleteUser": PERSONAL,
};

let devbox: Devbox;
const tokens = {} as Record<Exclude<Actor, "none">, string>;
const ids = {} as Record<Exclude<Actor, "none">, string>;
const headersOf = (actor: Actor): Record<string, string> => (actor === "none" ? {} : jwtHeader(tokens[actor]));
const owner = () => client(devbox.boxUrl, headersOf("owner"));

/** The owner's items: a collection and a template shared with the editor and the viewer, and personal ones. */
const f = {} as {
  collection: string;
  template: string;
  chat: string;
  editorDoc: string;
  plugin: string;
  invocation: string;
  pdfFile: string;
  pdfName: string;
};

async function share(table: "vector" | "documentTemplate", id: string): Promise<void> {
  await owner().mutate("user.createUserPermission", { id, table, userId: ids.editor, editor: true, owner: false });
  await owner().mutate("user.createUserPermission", { id, table, userId: ids.viewer, editor: false, owner: false });
}

async function sharedCollection(name = "Contratti"): Promise<string> {
  const { id } = await owner().mutate<{ id: string }>("vector.add", { name, desc: "" });
  await share("vector", id);
  return id;
}

async function sharedTemplate(): Promise<string> {
  const { id } = await owner().mutate<{ id: string }>("docTemplate.add", { name: "Offerta", desc: "" });
  await share("documentTemplate", id);
  return id;
}

const boxPost = (path: string, actor: Actor, body: string | FormData, headers: Record<string, string> = {}) =>
  fetch(`${devbox.boxUrl}${path}`, { method: "POST", headers: { ...headers, ...headersOf(actor) }, body });
const json = (value: unknown) => ({ body: JSON.stringify(value), type: { "content-type": "application/json" } });

function uploadForm(collection: string, name: string, text: string): FormData {
  const form = new FormData();
  form.append("collection", collection);
  form.append("files", new Blob([text], { type: "text/plain" }), name);
  return form;
}

let freshPlugins = ["github", "brave-search", "filesystem", "postgres", "slack", "tarn-ticketing", "vireo-mail"];

/** The input of each procedure; items a call would use up (deleted, moved) are made afresh for it. */
const INPUTS: Record<string, () => unknown> = {
  "chat.bson": () => undefined,
  "chat.bsonmutation": () => undefined,
  "chat.getLast": () => undefined,
  "chat.getChat": () => f.chat,
  "chat.getMessage": () => f.chat,
  "chat.createCustomChat": async () => ({ id: await owner().query("chat.bson") }),
  "chat.setChat": () => ({ chatId: f.chat, name: "Rinnovo" }),
  "chat.deleteChat": async () => {
    const id = await owner().query<string>("chat.bson");
    await owner().mutate("chat.createCustomChat", { id, name: "Da cancellare" });
    return id;
  },
  "chat.updateToolSettings": () => ({ chatId: f.chat, settings: { webSearch: false } }),
  "chat.getOg": () => ({ url: "https://example.com/" }),
  "artifactState.get": () => ({ chatId: f.chat, clientId: "artifact-1" }),
  "artifactState.markViewed": () => ({ chatId: f.chat, clientId: "artifact-1" }),
  "editor.getLast": () => undefined,
  "editor.get": () => f.editorDoc,
  "editor.createBlank": () => ({ title: "Nota" }),
  "editor.update": () => ({ id: f.editorDoc, data: "<p>Testo</p>" }),
  "editor.setEditor": () => ({ editorId: f.editorDoc, name: "Verbale" }),
  "editor.delete": async () => (await owner().mutate<{ id: string }>("editor.createBlank", { title: "Via" })).id,
  "model.getViewer": () => undefined,
  "model.getEditor": () => undefined,
  "vector.getAll": () => undefined,
  "vector.getAllWithTemporary": () => undefined,
  "vector.get": () => f.collection,
  "vector.add": () => ({ name: "Mia", desc: "" }),
  "vector.update": () => ({ id: f.collection, name: "Contratti" }),
  "vector.delete": async () => ({ id: await sharedCollection("Da cancellare") }),
  "vector.checkfolder": () => `/dataai/${f.collection}`,
  "vector.syncFolder": async () => ({ folder: "/scambio", collection: await sharedCollection("Sincronizzata") }),
  "vector.fileAddress": () => ({ path: `/dataai/${f.collection}/nota.txt` }),
  "vector.getFolderAndFile": () => ({ collection: f.collection, folder: [`/dataai/${f.collection}`] }),
  "vector.getStats": () => f.collection,
  "vector.getGraphRAGStatus": () => f.collection,
  "vector.getGraphRAGSummary": () => f.collection,
  "vector.getGraphRAGGraph": () => f.collection,
  "vector.startGraphRAGAnalysis": () => ({ collectionId: f.collection, forceReprocess: true }),
  "docTemplate.getAll": () => undefined,
  "docTemplate.get": () => f.template,
  "docTemplate.add": () => ({ name: "Mio", desc: "" }),
  "docTemplate.update": () => ({ id: f.template, name: "Offerta" }),
  "docTemplate.delete": async () => await sharedTemplate(),
  "docTemplate.save": async () => ({ id: await sharedTemplate(), data: [] }),
  "docTemplate.extractFromDocument": () => ({
    templateId: f.template,
    documentImages: [{ url: `data:text/plain;base64,${Buffer.from("1. Premessa").toString("base64")}`, page: 1 }],
    saveTemplate: false,
  }),
  "docTemplateInvocation.getInvocations": () => f.template,
  "docTemplateInvocation.getInvocation": () => f.invocation,
  "docTemplateInvocation.upsetInvocation": () => ({
    generationId: f.invocation,
    docTemplateId: f.template,
    name: "Offerta Rossi",
  }),
  "docTemplateInvocation.createFile": async () => ({
    invocationId: f.invocation,
    vectorId: f.collection,
    fileId: await owner().mutate("chat.bsonmutation"),
    fileRef: "slot-1",
    name: "bando.pdf",
  }),
  "docTemplateInvocation.deleteFile": async () => ({
    id: (
      await owner().mutate<{ id: string }>("docTemplateInvocation.createFile", {
        invocationId: f.invocation,
        vectorId: f.collection,
        fileId: await owner().mutate("chat.bsonmutation"),
        fileRef: "slot-2",
        name: "capitolato.pdf",
      })
    ).id,
  }),
  "interaction.getAll": () => undefined,
  "interaction.setLove": () => ({ id: f.chat, loved: true, type: "chat" }),
  "plugIn.getMCPPlugins": () => undefined,
  "plugIn.getEnabledMCPPlugins": () => undefined,
  "plugIn.getRegistryPlugins": () => undefined,
  "plugIn.getOurRegistryPlugins": () => undefined,
  "plugIn.getUserConfig": () => ({ pluginId: f.plugin }),
  "plugIn.updateUserConfig": () => ({ pluginId: f.plugin, settings: {} }),
  "plugIn.installFromRegistry": () => ({ id: "vireo-knowledge-sync" }),
  "plugIn.updateFromRegistry": () => ({ pluginId: f.plugin, registryId: "fetch" }),
  "plugIn.toggle": () => ({ id: f.plugin }),
  "plugIn.delete": async () => {
    const [next, ...rest] = freshPlugins;
    freshPlugins = rest;
    return (await owner().mutate<{ id: string }>("plugIn.installFromRegistry", { id: next })).id;
  },
  "plugIn.startContainer": () => ({ pluginId: f.plugin }),
  "plugIn.stopContainer": () => ({ pluginId: f.plugin }),
  "plugIn.getLogs": () => ({ pluginId: f.plugin }),
  "user.getToolSettings": () => undefined,
  "user.updateToolSettings": () => ({ webSearch: true }),
  "user.getListOfUsersPermisson": () => ({ id: f.collection, table: "vector" }),
  "user.createUserPermission": async () => ({
    id: await sharedCollection("Condivisa"),
    table: "vector",
    userId: ids.stranger,
    editor: false,
    owner: false,
  }),
  "user.updateUserPermisson": async () => ({
    id: await sharedCollection("Ruoli"),
    table: "vector",
    userId: ids.viewer,
    editor: true,
    owner: false,
  }),
  "user.deletePermisson": async () => ({ id: await sharedCollection("Tolta"), table: "vector", userId: ids.editor }),
  "storage.generateV4UploadSignedUrl": () => ({ path: "vectorImage/", name: f.collection, contentType: "image/png" }),
  "auth.user.getUser": () => undefined,
  "auth.user.getBoxAdress": () => undefined,
  "auth.user.updateboxAdress": () => devbox.boxUrl,
  "auth.user.getLanguage": () => undefined,
  "auth.user.updateLanguage": () => ({ language: "it" }),
  "auth.user.updateUser": () => ({ id: ids.owner, name: "Anna Verdi", shared: false, experimental: false }),
  "auth.user.getUsers": () => [ids.owner],
  "auth.user.searchUsers": () => ({ id: "", query: "a", yet: [] }),
  "auth.user.deleteUser": () => ({ id: ids.owner }),
};

/** Each route's request as one caller sends it. */
const REQUESTS: Record<string, (actor: Actor) => Promise<Response>> = {
  "GET /health": (actor) => fetch(`${devbox.boxUrl}/health`, { headers: headersOf(actor) }),
  "POST /api/ai/chat": (actor) => {
    const { body, type } = json({ id: f.chat, messages: [{ id: "m2", role: "user", content: "Ciao" }] });
    return boxPost("/api/ai/chat", actor, body, type);
  },
  "POST /api/files/upload": (actor) => {
    const form = new FormData();
    form.append("file", new Blob(["x"], { type: "text/plain" }), "a.txt");
    return boxPost("/api/files/upload", actor, form);
  },
  "GET ^\\/api\\/files\\/(?<id>[0-9a-f]{24})\\/(?<name>[^/]+)$": async (actor) => {
    const form = new FormData();
    form.append("file", new Blob(["x"], { type: "text/plain" }), "a.txt");
    const { url } = (await (await boxPost("/api/files/upload", "owner", form)).json()) as { url: string };
    return fetch(`${devbox.boxUrl}${url}`, { headers: headersOf(actor) });
  },
  "POST /api/upload": (actor) => boxPost("/api/upload", actor, uploadForm(f.collection, "nota.txt", "Testo nuovo.")),
  "POST /pdf": (actor) => {
    const { body, type } = json({ vectorId: f.collection, fileId: f.pdfFile, name: f.pdfName });
    return boxPost("/pdf", actor, body, type);
  },
  "GET ^\\/files\\/.+$": (actor) =>
    fetch(`${devbox.boxUrl}/files/dataai/${f.collection}/nota.txt`, { headers: headersOf(actor) }),
  "POST /api/ai/document-generation": (actor) => {
    const { body, type } = json({ id: f.invocation });
    return boxPost("/api/ai/document-generation", actor, body, type);
  },
  "POST /api/ai/copilot": (actor) => {
    const { body, type } = json({ prompt: "Scrivi un saluto", stream: true });
    return boxPost("/api/ai/copilot", actor, body, type);
  },
  "PUT ^\\/storage\\/(?<prefix>[^/]+)\\/(?<name>[^/]+)$": async (actor) => {
    // A fresh object each time: an upload address takes one upload.
    const fileId = await owner().mutate<string>("chat.bsonmutation");
    const { url } = await owner().mutate<{ url: string }>("storage.generateV4UploadSignedUrl", {
      path: "pdfs/",
      name: `${f.collection}-${fileId}-allegato.txt`,
      contentType: "text/plain",
    });
    return fetch(url, { method: "PUT", headers: { "content-type": "text/plain", ...headersOf(actor) }, body: "x" });
  },
  "GET ^\\/storage\\/(?<prefix>[^/]+)\\/(?<name>[^/]+)$": async (actor) => {
    const { imageLink } = await owner().query<{ imageLink: string }>("vector.get", f.collection);
    return fetch(imageLink, { headers: headersOf(actor) });
  },
};

/** Ids a caller must never find in an answer: the owner's own items, and for a stranger the shared ones. */
function secretsFor(actor: Actor): string[] {
  if (actor === "owner") return [];
  const personal = [f.chat, f.editorDoc, f.plugin];
  return actor === "stranger" || actor === "none" ? [...personal, f.collection, f.template, f.invocation] : personal;
}

function isEmpty(value: unknown): boolean {
  if (value === null || value === undefined) return true;
  if (Array.isArray(value)) return value.length === 0;
  return typeof value === "object" && Object.keys(value).length === 0;
}

type Seen = { outcome: "ok" | "empty" | "denied" | "unauthorized" | string; answer?: unknown };

async function callProcedure(path: string, kind: "query" | "mutation", actor: Actor): Promise<Seen> {
  const input = await INPUTS[path]!();
  // Paths with "auth" go to the account server, as the interface sends them.
  const api = client(path.startsWith("auth.") ? devbox.authUrl : devbox.boxUrl, headersOf(actor));
  try {
    const answer = kind === "query" ? await api.query(path, input) : await api.mutate(path, input);
    return { outcome: isEmpty(answer) ? "empty" : "ok", answer };
  } catch (err) {
    if (!(err instanceof CallError)) throw err;
    if (err.code === "UNAUTHORIZED") return { outcome: "unauthorized" };
    if (err.code === "NOT_FOUND" || err.code === "FORBIDDEN") return { outcome: "denied" };
    return { outcome: `error ${err.code}: ${err.message}` };
  }
}

async function callRoute(key: string, actor: Actor): Promise<Seen> {
  const res = await REQUESTS[key]!(actor);
  const answer = await res.text();
  if (res.status >= 200 && res.status < 300) return { outcome: "ok", answer };
  if (res.status === 401) return { outcome: "unauthorized" };
  if (res.status === 403 || res.status === 404) return { outcome: "denied" };
  return { outcome: `error ${res.status}: ${answer}` };
}

function matches(expected: Outcome, seen: Seen): boolean {
  switch (expected) {
    case "ok":
      return seen.outcome === "ok";
    case "allowed":
      return seen.outcome === "ok" || seen.outcome === "empty";
    case "denied":
      return seen.outcome === "denied" || seen.outcome === "empty";
    case "unauthorized":
      return seen.outcome === "unauthorized";
  }
}

beforeAll(async () => {
  devbox = await suiteDevbox();
  const people: [Exclude<Actor, "none">, string, string][] = [
    ["owner", "Anna Verdi", "anna@example.com"],
    ["editor", "Bruno Neri", "bruno@example.com"],
    ["viewer", "Carla Bianchi", "carla@example.com"],
    ["stranger", "Dario Russo", "dario@example.com"],
  ];
  for (const [actor, name, email] of people) {
    const who = await signIn(devbox, name, email);
    tokens[actor] = who.token;
    ids[actor] = who.user.id;
  }
  f.collection = await sharedCollection();
  f.template = await sharedTemplate();
  expect(
    (await boxPost("/api/upload", "owner", uploadForm(f.collection, "nota.txt", "Il canone è mensile."))).status,
  ).toBe(200);
  f.chat = await owner().query<string>("chat.bson");
  const { body, type } = json({ id: f.chat, messages: [{ id: "m1", role: "user", content: "Buongiorno" }] });
  expect((await boxPost("/api/ai/chat", "owner", body, type)).status).toBe(200);
  f.editorDoc = (await owner().mutate<{ id: string }>("editor.createBlank", { title: "Verbale" })).id;
  f.plugin = (await owner().mutate<{ id: string }>("plugIn.installFromRegistry", { id: "fetch" })).id;
  f.invocation = await owner().query<string>("chat.bson");
  await owner().mutate("docTemplate.save", {
    id: f.template,
    data: [{ id: await owner().query<string>("chat.bson"), top: false, name: "Premessa", time: 1, prompt: "Scrivi" }],
  });
  await owner().mutate("docTemplateInvocation.upsetInvocation", {
    generationId: f.invocation,
    docTemplateId: f.template,
    name: "Offerta Rossi",
  });
  // A document stored for a generation slot, which /pdf takes into the collection.
  f.pdfFile = await owner().mutate<string>("chat.bsonmutation");
  f.pdfName = "bando.txt";
  const { url } = await owner().mutate<{ url: string }>("storage.generateV4UploadSignedUrl", {
    path: "pdfs/",
    name: `${f.collection}-${f.pdfFile}-${f.pdfName}`,
    contentType: "text/plain",
  });
  expect((await fetch(url, { method: "PUT", headers: { "content-type": "text/plain" }, body: "Bando." })).status).toBe(
    200,
  );
  // A picture for the collection, read back through its signed address.
  const picture = await owner().mutate<{ url: string; key: string }>("storage.generateV4UploadSignedUrl", {
    path: "vectorImage/",
    name: f.collection,
    contentType: "image/png",
  });
  await fetch(picture.url, { method: "PUT", headers: { "content-type": "image/png" }, body: "png" });
  await owner().mutate("vector.update", { id: f.collection, name: "Contratti", image: picture.key });
  // A folder of the box's own tree to synchronise from.
  mkdirSync(join(devbox.dataDir, "boxfs", "scambio"), { recursive: true });
  writeFileSync(join(devbox.dataDir, "boxfs", "scambio", "listino.txt"), "Listino prezzi 2025.");
  await devbox.idle();
}, 60_000);
afterAll(() => devbox?.close());

describe("the authorization matrix", () => {
  it("has one row for every procedure and route the box serves, and no other", () => {
    const procedures = [...Object.keys(servedProcedures().box), ...Object.keys(servedProcedures().account)];
    const served = [...procedures, ...devbox.surface.routes.map((r) => `${r.method} ${r.path}`)].sort();
    expect(Object.keys(EXPECTED).sort()).toEqual(served);
    expect(Object.keys(INPUTS).sort()).toEqual(procedures.sort());
    expect(
      [...Object.keys(REQUESTS), ...Object.keys(EXPECTED).filter((k) => EXPECTED[k] === "development switch")].sort(),
    ).toEqual(devbox.surface.routes.map((r) => `${r.method} ${r.path}`).sort());
  });

  it("gives every caller what the table says, and never another user's items", async () => {
    const kinds = { ...servedProcedures().box, ...servedProcedures().account };
    const wrong: string[] = [];
    for (const [key, expected] of Object.entries(EXPECTED)) {
      if (expected === "development switch") continue;
      for (const actor of ACTORS) {
        const seen = key in kinds ? await callProcedure(key, kinds[key]!, actor) : await callRoute(key, actor);
        if (!matches(expected[actor], seen))
          wrong.push(`${key} as ${actor}: expected ${expected[actor]}, got ${seen.outcome}`);
        // An open address names what it opens: only the answers of the others are searched.
        const text = expected === OPEN ? "" : JSON.stringify(seen.answer ?? null);
        for (const secret of secretsFor(actor))
          if (text.includes(secret)) wrong.push(`${key} as ${actor}: the answer holds ${secret}`);
      }
      await devbox.idle();
    }
    expect(wrong).toEqual([]);
  }, 120_000);
});
