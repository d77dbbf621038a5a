import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { decodeEnvelope } from "../src/wire/envelope.js";
import { batchRequest, client, jwtHeader, signIn, suiteDevbox } from "./helpers.js";

let devbox: Devbox;
let auth: Record<string, string>;

beforeAll(async () => {
  devbox = await suiteDevbox();
  auth = jwtHeader((await signIn(devbox, "Ada", "ada@example.com")).token);
});
afterAll(() => devbox?.close());

const force = (body: unknown): Promise<Response> =>
  fetch(`${devbox.boxUrl}/dev/answers`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });

/** The decoded results of one batch of queries, item by item. */
async function batch(paths: string[]): Promise<unknown[]> {
  const [url, init] = batchRequest(
    devbox.boxUrl,
    "query",
    paths.map((path) => ({ path })),
    auth,
  );
  const items = (await (await fetch(url, init)).json()) as { result: { data: unknown } }[];
  return items.map((item) => decodeEnvelope(item.result.data));
}

describe("the switch that makes the box answer badly", () => {
  it("puts the given answer in place of a listed procedure's, leaves the rest of the batch alone, and resets", async () => {
    const box = client(devbox.boxUrl, auth);
    const { id } = await box.mutate<{ id: string }>("editor.createBlank", { title: "Relazione" });
    const malformed = [null, { name: "senza id" }, { id: "x", name: { not: "text" } }];

    expect((await force({ path: "chat.getLast", answer: malformed })).status).toBe(200);
    const [chats, documents] = await batch(["chat.getLast", "editor.getLast"]);
    expect(chats).toEqual(malformed);
    expect((documents as { id: string }[]).map((d) => d.id)).toEqual([id]);

    expect((await force({ reset: true })).status).toBe(200);
    expect(await batch(["chat.getLast"])).toEqual([[]]);
  });

  it("leaves a switched procedure's result out of the batch reply, making it short", async () => {
    expect((await force({ path: "chat.getLast", omit: true })).status).toBe(200);
    const [url, init] = batchRequest(
      devbox.boxUrl,
      "query",
      [{ path: "chat.getLast" }, { path: "editor.getLast" }],
      auth,
    );
    const items = (await (await fetch(url, init)).json()) as unknown[];
    expect(items).toHaveLength(1);
    expect(decodeEnvelope((items[0] as { result: { data: unknown } }).result.data)).toEqual(expect.any(Array));
    await force({ reset: true });
  });

  it("records the changes it receives, not the reads, and forgets them when asked", async () => {
    const box = client(devbox.boxUrl, auth);
    await fetch(`${devbox.boxUrl}/dev/writes`, { method: "DELETE" });
    await batch(["chat.getLast"]);
    await box.mutate("editor.createBlank", { title: "Nota" });
    const writes = (await (await fetch(`${devbox.boxUrl}/dev/writes`)).json()) as { writes: { target: string }[] };
    expect(writes.writes.map((w) => w.target)).toEqual(["editor.createBlank"]);

    await fetch(`${devbox.boxUrl}/dev/writes`, { method: "DELETE" });
    expect(await (await fetch(`${devbox.boxUrl}/dev/writes`)).json()).toEqual({ writes: [] });
  });

  it.each([
    ["a procedure the box does not serve", { path: "chat.nothing", answer: null }],
    ["an unknown member", { path: "chat.getLast", answer: [], colour: "red" }],
  ])("refuses %s", async (_case, body) => {
    expect((await force(body)).status).toBe(400);
  });
});

describe("the legal pages", () => {
  it.each([
    ["it", "privacy", "Informativa sulla privacy"],
    ["en", "terms", "Terms of use"],
    ["en", "terms-of-service", "Terms of service"],
  ])("serves /legal/%s/%s", async (language, page, title) => {
    const response = await fetch(`${devbox.authUrl}/legal/${language}/${page}`);
    expect(response.status).toBe(200);
    expect(response.headers.get("content-type")).toContain("text/html");
    const html = await response.text();
    expect(html).toContain(`<html lang="${language}">`);
    expect(html).toContain(title);
  });

  it("has nothing under another language or page", async () => {
    expect((await fetch(`${devbox.authUrl}/legal/de/privacy`)).status).toBe(404);
    expect((await fetch(`${devbox.authUrl}/legal/it/cookies`)).status).toBe(404);
  });
});
