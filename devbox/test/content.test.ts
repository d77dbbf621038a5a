import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { client, jwtHeader, signIn, suiteDevbox } from "./helpers.js";

let devbox: Devbox;
let api: ReturnType<typeof client>;

beforeAll(async () => {
  devbox = await suiteDevbox({ demo: true });
  api = client(devbox.boxUrl, jwtHeader((await signIn(devbox, "Nuova Utente", "nuova@example.com")).token));
});
afterAll(() => devbox?.close());

describe("a new user's sample content", () => {
  it("holds a stored conversation readable as messages", async () => {
    const [chat] = await api.query<{ id: string; name: string }[]>("chat.getLast");
    expect(chat).toMatchObject({ name: "Benvenuto in Orvanta" });
    const messages = await api.query<{ id: string; role: string; createdAt: Date; parts: { type: string }[] }[]>(
      "chat.getMessage",
      chat!.id,
    );
    expect(messages.map((m) => m.role)).toEqual(["user", "assistant"]);
    expect(messages[0]!.id).toMatch(/^[0-9A-Za-z]{16}$/);
    expect(messages[0]!.createdAt).toBeInstanceOf(Date);
    expect(messages[1]!.parts.map((p) => p.type)).toEqual(["step-start", "text"]);
  });

  it("lists chats and documents as interactions whose heart can be set", async () => {
    const before = await api.query<{ id: string; type: string; loved: boolean; link: string }[]>("interaction.getAll");
    expect(before.map((i) => i.type).sort()).toEqual(["chat", "editor"]);
    const doc = before.find((i) => i.type === "editor")!;
    expect(doc.link).toBe(`/inter/editor/${doc.id}`);
    await api.mutate("interaction.setLove", { id: doc.id, loved: true, type: doc.type });
    expect(
      (await api.query<{ id: string; loved: boolean }[]>("interaction.getAll")).find((i) => i.id === doc.id)?.loved,
    ).toBe(true);
    await expect(
      api.mutate("interaction.setLove", { id: "64b0000000000000000000ee", loved: true, type: "chat" }),
    ).rejects.toMatchObject({ code: "NOT_FOUND" });
  });

  it("offers a template whose generation keeps answers and one document per upload slot", async () => {
    const [template] = await api.query<{ id: string }[]>("docTemplate.getAll");
    const full = await api.query<{
      DocumentTemplateOnVector: { id: string; static: boolean; Vector: { id: string; desc: string } }[];
    }>("docTemplate.get", template!.id);
    const slot = full.DocumentTemplateOnVector.find((l) => !l.static)!;
    expect(slot.Vector.desc).toBe("Carica il capitolato a cui risponde l'offerta");

    const generationId = await api.query<string>("chat.bson", "new");
    expect(await api.query("chat.bson", generationId)).toBe(generationId);
    expect(await api.query("docTemplateInvocation.getInvocation", generationId)).toBeNull();
    await api.mutate("docTemplateInvocation.upsetInvocation", {
      name: "Offerta Rossi",
      docTemplateId: template!.id,
      generationId,
      argument: [{ id: "k1", checked: true }],
      response: [{ id: "q1", response: "Rossi Srl" }],
    });
    const file = {
      docTemplateId: template!.id,
      editorName: "Offerta Rossi",
      vectorId: slot.Vector.id,
      status: "loading",
      invocationId: generationId,
      fileRef: slot.id,
    };
    await api.mutate("docTemplateInvocation.createFile", {
      ...file,
      name: "bando.pdf",
      fileId: await api.mutate<string>("chat.bsonmutation"),
    });
    await api.mutate("docTemplateInvocation.createFile", {
      ...file,
      name: "bando-v2.pdf",
      fileId: await api.mutate<string>("chat.bsonmutation"),
    });

    const snapshot = await api.query<{
      name: string;
      response: unknown[];
      files: { name: string; fileRef: string; file: { status: string } }[];
    }>("docTemplateInvocation.getInvocation", generationId);
    expect(snapshot).toMatchObject({ name: "Offerta Rossi", response: [{ id: "q1", response: "Rossi Srl" }] });
    expect(snapshot.files).toMatchObject([{ name: "bando-v2.pdf", fileRef: slot.id, file: { status: "loading" } }]);
    expect(await api.query("docTemplateInvocation.getInvocations", template!.id)).toMatchObject([
      { id: generationId, name: "Offerta Rossi" },
    ]);
  });
});
