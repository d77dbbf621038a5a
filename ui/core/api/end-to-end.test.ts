// @vitest-environment node
// The call client against devbox, the substitute box and account server: a query and a mutation
// of every procedure group, over the real wire.

import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { createCallClient, type CallClient } from "./call-client";
import { requestOneTimeToken, setOneTimeTokenSource } from "./one-time-token";
import { artifactStateApi } from "./procedures/artifact-state";
import { authUserApi } from "./procedures/auth-user";
import { chatApi, isChatAlreadyCreated } from "./procedures/chat";
import { docTemplateApi } from "./procedures/doc-template";
import { docTemplateInvocationApi } from "./procedures/doc-template-invocation";
import { editorApi } from "./procedures/editor";
import { interactionApi } from "./procedures/interaction";
import { modelApi } from "./procedures/model";
import { plugInApi } from "./procedures/plug-in";
import { storageApi } from "./procedures/storage";
import { userApi } from "./procedures/user";
import { vectorApi } from "./procedures/vector";
import { startTestDevbox, type Devbox } from "./testing/devbox";

interface SignedIn {
  token: string;
  sessionToken: string;
  user: { id: string; name: string };
}

let devbox: Devbox;
let signedIn: SignedIn;
let client: CallClient;

beforeAll(async () => {
  devbox = await startTestDevbox();
  const res = await fetch(`${devbox.authUrl}/dev/token`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ name: "Ada Tester", email: "ada@example.test" }),
  });
  signedIn = (await res.json()) as SignedIn;
  client = createCallClient(signedIn.token, devbox.boxUrl, { accountServerUrl: devbox.authUrl });
}, 30_000);

afterAll(async () => {
  await devbox?.close();
});

describe("every procedure group against devbox", () => {
  it("auth.user: the signed-in user and the language, on the account server", async () => {
    await authUserApi.updateLanguage.call(client, { language: "en" });
    const [me, language, users] = await Promise.all([
      authUserApi.getUser.call(client),
      authUserApi.getLanguage.call(client),
      authUserApi.getUsers.call(client, [signedIn.user.id]),
    ]);

    expect(me).toMatchObject({ id: signedIn.user.id, name: "Ada Tester" });
    expect(language).toEqual({ language: "en" });
    expect(users.map((u) => u.id)).toEqual([signedIn.user.id]);
  });

  it("chat, artifactState and interaction: a chat made with a fresh identifier, its state and its heart", async () => {
    const id = await chatApi.bsonmutation.call(client);
    await chatApi.createCustomChat.call(client, { id, name: "Wire check" });
    const duplicate = await chatApi.createCustomChat.call(client, { id }).catch((e: unknown) => e);
    const viewed = await artifactStateApi.markViewed.call(client, { chatId: id, clientId: "client-1" });
    await interactionApi.setLove.call(client, { id, loved: true, type: "chat" });
    const [chat, recent, state, interactions] = await Promise.all([
      chatApi.getChat.call(client, id),
      chatApi.getLast.call(client),
      artifactStateApi.get.call(client, { chatId: id, clientId: "client-1" }),
      interactionApi.getAll.call(client),
    ]);

    expect(isChatAlreadyCreated(duplicate)).toBe(true);
    expect(chat).toMatchObject({ id, name: "Wire check" });
    expect(chat?.createdAt).toBeInstanceOf(Date);
    expect(recent.map((c) => c.id)).toContain(id);
    expect(viewed).toEqual({ viewed: false });
    expect(state).toBeNull();
    expect(interactions.find((i) => i.id === id)).toMatchObject({ type: "chat", loved: true });
  });

  it("editor and model: a blank document written and read back, and the model lists", async () => {
    const { id } = await editorApi.createBlank.call(client, { title: "Notes" });
    await editorApi.update.call(client, { id, data: "<p>Hello</p>" });
    const [doc, last, viewers, editors] = await Promise.all([
      editorApi.get.call(client, id),
      editorApi.getLast.call(client),
      modelApi.getViewer.call(client),
      modelApi.getEditor.call(client),
    ]);

    expect(doc.data).toBe("<p>Hello</p>");
    expect(last.map((d) => d.id)).toContain(id);
    expect(Array.isArray(viewers) && viewers.length > 0).toBe(true);
    expect(Array.isArray(editors)).toBe(true);
  });

  it("vector: a collection created, read, counted and deleted", async () => {
    const created = await vectorApi.add.call(client, {
      name: "Wire folder",
      desc: "A folder to store and search your documents",
      strategy: "DOCUMENT",
      resume: "NONE",
      embedding: "V3B",
      sst: true,
      intent: false,
    });
    const [collection, all, stats] = await Promise.all([
      vectorApi.get.call(client, created.id),
      vectorApi.getAll.call(client),
      vectorApi.getStats.call(client, created.id),
    ]);
    const deleted = await vectorApi.delete.call(client, { id: created.id, emdegging: created.embedding ?? "V2" });

    expect(collection).toMatchObject({ id: created.id, name: "Wire folder" });
    expect(all.map((c) => c.id)).toContain(created.id);
    expect(stats).toMatchObject({ fileInTotal: 0 });
    expect(deleted).toBe("ok");
  });

  it("docTemplate and docTemplateInvocation: a template and a generation of it", async () => {
    const template = await docTemplateApi.add.call(client, { name: "Report", desc: "Monthly" });
    const generationId = await chatApi.bsonmutation.call(client);
    await docTemplateInvocationApi.upsetInvocation.call(client, {
      name: "First draft",
      docTemplateId: template.id,
      generationId,
      argument: [],
      response: [],
    });
    const [read, all, generations, generation] = await Promise.all([
      docTemplateApi.get.call(client, template.id),
      docTemplateApi.getAll.call(client),
      docTemplateInvocationApi.getInvocations.call(client, template.id),
      docTemplateInvocationApi.getInvocation.call(client, generationId),
    ]);

    expect(read).toMatchObject({ id: template.id, name: "Report" });
    expect(all.map((t) => t.id)).toContain(template.id);
    expect(generations.map((g) => g.id)).toContain(generationId);
    expect(generation).toMatchObject({ id: generationId, name: "First draft" });
  });

  it("plugIn: a registry plugin installed and listed", async () => {
    const [registry] = await plugInApi.getRegistryPlugins.call(client);
    expect(registry).toBeDefined();
    await plugInApi.installFromRegistry.call(client, { id: registry!.id, registryPlugin: registry! });
    const installed = await plugInApi.getMCPPlugins.call(client);

    expect(installed.map((p) => p.name)).toContain(registry!.name);
  });

  it("user and storage: a tool default changed, a sharing list read and an upload address issued", async () => {
    await userApi.updateToolSettings.call(client, { webSearch: false });
    const collection = await vectorApi.add.call(client, {
      name: "Shared",
      desc: "",
      strategy: "DOCUMENT",
      resume: "NONE",
      embedding: "V3B",
      sst: true,
      intent: false,
    });
    const [settings, permissions, upload] = await Promise.all([
      userApi.getToolSettings.call(client),
      userApi.getListOfUsersPermisson.call(client, { id: collection.id, table: "vector" }),
      storageApi.generateV4UploadSignedUrl.call(client, {
        name: `${signedIn.user.id}-me.png`,
        path: "userImage/",
        contentType: "image/png",
      }),
    ]);

    expect(settings.webSearch).toBe(false);
    expect(permissions.find((p) => p.userId === signedIn.user.id)).toMatchObject({ owner: true });
    expect(upload.url).toMatch(/^http/);
  });

  it("carries a procedure failure's message and symbolic code", async () => {
    const failure = await docTemplateApi.add.call(client, { name: " ", desc: "" }).catch((e: unknown) => e);

    expect(failure).toMatchObject({ data: { code: "BAD_REQUEST" } });
    expect((failure as Error).message).toContain("the name cannot be empty");
  });
});

describe("without a sign-in token", () => {
  it("authenticates every batch with a one-time token of the signed-in session", async () => {
    vi.stubGlobal("localStorage", {
      getItem: (key: string) => (key === "bearer_token" ? signedIn.sessionToken : null),
      setItem: () => undefined,
    });
    const restore = setOneTimeTokenSource(() => requestOneTimeToken(`${devbox.authUrl}/api/auth`));
    try {
      const anonymous = createCallClient(null, devbox.boxUrl, { accountServerUrl: devbox.authUrl });
      const [me, collections, id] = await Promise.all([
        authUserApi.getUser.call(anonymous),
        vectorApi.getAll.call(anonymous),
        chatApi.bsonmutation.call(anonymous),
      ]);

      expect(me.id).toBe(signedIn.user.id);
      expect(Array.isArray(collections)).toBe(true);
      expect(typeof id).toBe("string");
    } finally {
      restore();
      vi.unstubAllGlobals();
    }
  });
});
