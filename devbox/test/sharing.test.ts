import type { Socket } from "socket.io-client";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { client, connect, jwtHeader, nextEvent, signIn, suiteDevbox } from "./helpers.js";

let devbox: Devbox;
let owner: ReturnType<typeof client>;
let viewer: ReturnType<typeof client>;
let editor: ReturnType<typeof client>;
let ids: { owner: string; viewer: string; editor: string; stranger: string };
let stranger: ReturnType<typeof client>;
let tokens: string[];

beforeAll(async () => {
  devbox = await suiteDevbox();
  const people = await Promise.all([
    signIn(devbox, "Olga Owner", "olga@example.com"),
    signIn(devbox, "Vito Viewer", "vito@example.com"),
    signIn(devbox, "Elsa Editor", "elsa@example.com"),
    signIn(devbox, "Sara Stranger", "sara@example.com"),
  ]);
  [owner, viewer, editor, stranger] = people.map((p) => client(devbox.boxUrl, jwtHeader(p.token))) as [
    typeof owner,
    typeof owner,
    typeof owner,
    typeof owner,
  ];
  tokens = people.map((p) => p.token);
  ids = { owner: people[0].user.id, viewer: people[1].user.id, editor: people[2].user.id, stranger: people[3].user.id };
});
afterAll(() => devbox?.close());

async function sharedCollection(): Promise<string> {
  const { id } = await owner.mutate<{ id: string }>("vector.add", {
    name: "Contratti",
    desc: "Contratti 2025",
    strategy: "DOCUMENT",
    resume: "NONE",
    embedding: "V3B",
    sst: true,
    intent: false,
  });
  await owner.mutate("user.createUserPermission", {
    id,
    userId: ids.viewer,
    editor: false,
    table: "vector",
    owner: false,
  });
  await owner.mutate("user.createUserPermission", {
    id,
    userId: ids.editor,
    editor: true,
    table: "vector",
    owner: false,
  });
  return id;
}

describe("a shared collection", () => {
  it("lists the people with access and their roles", async () => {
    const id = await sharedCollection();
    expect(await viewer.query("user.getListOfUsersPermisson", { id, table: "vector" })).toEqual([
      { userId: ids.owner, editor: false, owner: true },
      { userId: ids.editor, editor: true, owner: false },
      { userId: ids.viewer, editor: false, owner: false },
    ]);
    expect((await viewer.query<{ id: string }[]>("vector.getAll")).map((c) => c.id)).toContain(id);
  });

  it("cannot be changed, shared or deleted by a viewer, and stays as it was", async () => {
    const id = await sharedCollection();
    const update = { id, name: "Rinominata", desc: "x", bio: "", image: null, topK: 6, folder: "" };
    await expect(viewer.mutate("vector.update", update)).rejects.toMatchObject({ code: "FORBIDDEN" });
    await expect(
      viewer.mutate("user.createUserPermission", {
        id,
        userId: ids.stranger,
        editor: true,
        table: "vector",
        owner: false,
      }),
    ).rejects.toMatchObject({ code: "FORBIDDEN" });
    await expect(viewer.mutate("vector.delete", { id, emdegging: "V3B" })).rejects.toMatchObject({ code: "FORBIDDEN" });
    expect(await owner.query("vector.get", id)).toMatchObject({ name: "Contratti", desc: "Contratti 2025" });
    expect(await owner.query("user.getListOfUsersPermisson", { id, table: "vector" })).toHaveLength(3);
  });

  it("can be changed by an editor but shared only by an owner", async () => {
    const id = await sharedCollection();
    await editor.mutate("vector.update", { id, name: "Contratti firmati", desc: "Contratti 2025" });
    expect(await viewer.query("vector.get", id)).toMatchObject({ name: "Contratti firmati" });
    await expect(
      editor.mutate("user.updateUserPermisson", {
        id,
        userId: ids.viewer,
        editor: true,
        table: "vector",
        owner: false,
      }),
    ).rejects.toMatchObject({ code: "FORBIDDEN" });
  });

  it("is invisible to someone it was not shared with", async () => {
    const id = await sharedCollection();
    expect(await stranger.query("vector.get", id)).toBeNull();
    await expect(stranger.query("vector.getStats", id)).rejects.toMatchObject({ code: "NOT_FOUND" });
    await expect(stranger.query("user.getListOfUsersPermisson", { id, table: "vector" })).rejects.toMatchObject({
      code: "NOT_FOUND",
    });
  });

  it("always keeps an owner", async () => {
    const id = await sharedCollection();
    await expect(
      owner.mutate("user.updateUserPermisson", { id, userId: ids.owner, editor: true, table: "vector", owner: false }),
    ).rejects.toMatchObject({
      code: "BAD_REQUEST",
      message: "You need at least one owner",
    });
    await owner.mutate("user.updateUserPermisson", {
      id,
      userId: ids.viewer,
      editor: false,
      table: "vector",
      owner: true,
    });
    await owner.mutate("user.deletePermisson", { id, userId: ids.owner, table: "vector" });
    expect(await viewer.query("user.getListOfUsersPermisson", { id, table: "vector" })).toEqual([
      { userId: ids.viewer, editor: false, owner: true },
      { userId: ids.editor, editor: true, owner: false },
    ]);
  });
});

describe("a shared document template", () => {
  it("can be read but not saved by a viewer", async () => {
    const { id } = await owner.mutate<{ id: string }>("docTemplate.add", { name: "Offerta", desc: "Modello" });
    await owner.mutate("user.createUserPermission", {
      id,
      userId: ids.viewer,
      editor: false,
      table: "documentTemplate",
      owner: false,
    });
    const section = {
      id: "64b0000000000000000000aa",
      position: 0,
      name: "Titolo",
      top: true,
      time: new Date(0),
      maxCaracter: 1000,
      prompt: "",
      argumentation: [],
      integration: [],
    };
    await owner.mutate("docTemplate.save", { id, data: [section] });
    await expect(viewer.mutate("docTemplate.save", { id, data: [] })).rejects.toMatchObject({ code: "FORBIDDEN" });
    const seen = await viewer.query<{ sectionGroups: { name: string; time: Date }[] }>("docTemplate.get", id);
    expect(seen.sectionGroups).toHaveLength(1);
    expect(seen.sectionGroups[0]!.time).toEqual(new Date(0));
  });
});

describe("live access changes", () => {
  /** A channel connection identified as the signed-in user of `token` (or refused). */
  async function identified(token: string): Promise<{ socket: Socket; answer: { ok: boolean; error?: string } }> {
    const socket = connect(devbox.boxUrl);
    await nextEvent(socket, "server_status");
    const answer = await new Promise<{ ok: boolean; error?: string }>((resolve) =>
      socket.emit("identify", { "jwt-token": token }, resolve),
    );
    return { socket, answer };
  }

  it("tells the users concerned, and only them, that an item's access list changed", async () => {
    const sockets = await Promise.all(tokens.map(identified));
    try {
      expect(sockets.map((s) => s.answer.ok)).toEqual([true, true, true, true]);
      const [ownerSocket, viewerSocket, , strangerSocket] = sockets.map((s) => s.socket) as [
        Socket,
        Socket,
        Socket,
        Socket,
      ];
      const strangerHeard: unknown[] = [];
      strangerSocket.on("permission_update", (p: unknown) => strangerHeard.push(p));

      const id = await sharedCollection();
      const toOwner = nextEvent(ownerSocket, "permission_update");
      const toViewer = nextEvent(viewerSocket, "permission_update");
      await owner.mutate("user.deletePermisson", { id, userId: ids.viewer, table: "vector" });
      // The removed viewer is told too: their lists must drop the collection.
      expect(await toViewer).toEqual({ table: "vector", id });
      expect(await toOwner).toEqual({ table: "vector", id });
      // Nothing reached a user who never had access.
      await new Promise((r) => setTimeout(r, 100));
      expect(strangerHeard).toEqual([]);
    } finally {
      for (const s of sockets) s.socket.disconnect();
    }
  });

  it("refuses to identify a socket without valid credentials", async () => {
    const { socket, answer } = await identified("not-a-token");
    socket.disconnect();
    expect(answer.ok).toBe(false);
    expect(answer.error).toBeTruthy();
  });
});
