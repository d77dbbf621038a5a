import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { decodeEnvelope, encodeEnvelope } from "../src/wire/envelope.js";
import { batchRequest, CallError, client, jwtHeader, signIn, suiteDevbox } from "./helpers.js";

let devbox: Devbox;
let auth: Record<string, string>;

beforeAll(async () => {
  devbox = await suiteDevbox({ maxBodyBytes: 1024 * 1024 });
  auth = jwtHeader((await signIn(devbox, "Anna Verdi", "anna@example.com")).token);
});
afterAll(() => devbox?.close());

describe("the value envelope", () => {
  it.each([
    ["undefined at the top", undefined, { json: null, meta: { values: ["undefined"] } }],
    ["a member that is undefined", { a: undefined }, { json: { a: null }, meta: { values: { a: ["undefined"] } } }],
    [
      "a date",
      { at: new Date(Date.UTC(2025, 0, 2)) },
      { json: { at: "2025-01-02T00:00:00.000Z" }, meta: { values: { at: ["Date"] } } },
    ],
    [
      "a dot inside a member name",
      { "a.b": undefined },
      { json: { "a.b": null }, meta: { values: { "a\\.b": ["undefined"] } } },
    ],
    [
      "a backslash inside a member name",
      { "a\\b": undefined },
      { json: { "a\\b": null }, meta: { values: { "a\\b": ["undefined"] } } },
    ],
    [
      "a map of dates",
      new Map([["k", new Date(0)]]),
      { json: [["k", "1970-01-01T00:00:00.000Z"]], meta: { values: ["map", { "0.1": ["Date"] }] } },
    ],
    ["plain JSON", { n: 1, s: "x" }, { json: { n: 1, s: "x" } }],
  ])("encodes %s with only json and meta, no version", (_name, value, wire) => {
    expect(encodeEnvelope(value)).toEqual(wire);
    expect(decodeEnvelope(wire)).toEqual(value);
  });

  it("shares one instance in referentialEqualities while writing it out at every place", () => {
    const shared = { x: 1 };
    expect(encodeEnvelope({ a: shared, b: shared })).toEqual({
      json: { a: { x: 1 }, b: { x: 1 } },
      meta: { referentialEqualities: { a: ["b"] } },
    });
  });

  it.each([
    ["no json member", { meta: {} }],
    ["an annotation outside the wire's table", { json: "X", meta: { values: [["class", "Evil"]] } }],
    ["a path through __proto__", { json: {}, meta: { values: { "__proto__.x": ["undefined"] } } }],
    ["a meta that is not an object", { json: 1, meta: 3 }],
  ])("refuses an envelope with %s", (_name, raw) => {
    expect(() => decodeEnvelope(raw)).toThrow(/Malformed value envelope/);
  });
});

describe("the procedure wire", () => {
  it("answers a mixed batch item by item, in call order, with the error shape", async () => {
    const [url, init] = batchRequest(
      devbox.boxUrl,
      "query",
      [
        { path: "chat.bson" },
        { path: "chat.getChat", input: "507f1f77bcf86cd799439011" },
        { path: "chat.nope" },
        { path: "vector.get", input: 42 },
      ],
      auth,
    );
    expect(url).toContain(
      "/api/trpc/chat.bson,chat.getChat,chat.nope,vector.get?batch=1&input=%7B%220%22%3A%7B%22json%22%3Anull",
    );
    const res = await fetch(url, init);
    const body = (await res.json()) as Record<string, any>[];

    expect(res.status).toBe(207);
    expect(body).toHaveLength(4);
    expect(Object.keys(body[0]!.result.data)).toEqual(["json"]);
    expect(body[0]!.result.data.json).toMatch(/^[0-9a-f]{24}$/);
    expect(body[1]).toEqual({ result: { data: { json: null } } });
    const [notFound, badInput] = [body[2]!.error, body[3]!.error].map((e) => decodeEnvelope(e) as any);
    expect(notFound).toMatchObject({
      code: -32004,
      message: 'No procedure found on path "chat.nope"',
      data: { code: "NOT_FOUND" },
    });
    expect(badInput).toMatchObject({ code: -32600, data: { code: "BAD_REQUEST" } });
    expect(badInput.message).toBe("Invalid input: expected string, received number");
    expect(JSON.stringify(body)).not.toContain('"v":');
  });

  it("sends dates as Date annotations and never a version member", async () => {
    const api = client(devbox.boxUrl, auth);
    await api.mutate("chat.createCustomChat", { id: "64b000000000000000000001", name: "Dated" });
    const [url, init] = batchRequest(devbox.boxUrl, "query", [{ path: "chat.getLast" }], auth);
    const [item] = (await (await fetch(url, init)).json()) as any[];
    expect(item.result.data.meta).toEqual({
      values: expect.objectContaining({ "0.createdAt": ["Date"], "0.updatedAt": ["Date"] }),
    });
    expect((decodeEnvelope(item.result.data) as any)[0].createdAt).toBeInstanceOf(Date);
  });

  it("reports a second creation of the same chat as a unique constraint failure", async () => {
    const api = client(devbox.boxUrl, auth);
    const chat = { id: "64b000000000000000000002", name: "Once" };
    await api.mutate("chat.createCustomChat", chat);
    const err = await api.mutate("chat.createCustomChat", chat).catch((e: CallError) => e);
    expect(err).toBeInstanceOf(CallError);
    expect(err).toMatchObject({ code: "INTERNAL_SERVER_ERROR" });
    expect((err as CallError).message).toContain("Unique constraint failed");
  });

  it("answers mutations in a batch in call order, each with its own outcome", async () => {
    const [url, init] = batchRequest(
      devbox.boxUrl,
      "mutation",
      [
        { path: "editor.createBlank", input: { title: "Primo" } },
        { path: "editor.update", input: { id: "64b0000000000000000000ff", data: "<p>x</p>" } },
        { path: "editor.createBlank", input: { title: "Secondo" } },
      ],
      auth,
    );
    const body = (await (await fetch(url, init)).json()) as any[];
    expect(
      body.map((item) =>
        item.error ? (decodeEnvelope(item.error) as any).data.code : (decodeEnvelope(item.result.data) as any).name,
      ),
    ).toEqual(["Primo", "NOT_FOUND", "Secondo"]);
  });
});

describe("bad requests", () => {
  const chatCount = async (): Promise<number> =>
    (await client(devbox.boxUrl, auth).query<unknown[]>("chat.getLast")).length;
  const post = (path: string, body: string, headers: Record<string, string> = {}): Promise<Response> =>
    fetch(`${devbox.boxUrl}/api/trpc/${path}?batch=1`, {
      method: "POST",
      headers: { "content-type": "application/json", ...auth, ...headers },
      body,
    });

  it.each([
    [
      "a malformed envelope",
      () => post("chat.createCustomChat", JSON.stringify({ 0: { id: "64b000000000000000000003" } })),
      400,
      "BAD_REQUEST",
      /Malformed value envelope/,
    ],
    [
      "an unknown annotation",
      () =>
        post(
          "chat.createCustomChat",
          JSON.stringify({ 0: { json: { id: "64b000000000000000000003" }, meta: { values: { id: ["symbol"] } } } }),
        ),
      400,
      "BAD_REQUEST",
      /unknown annotation/,
    ],
    ["a body that is not JSON", () => post("chat.createCustomChat", "{nope"), 400, "BAD_REQUEST", /JSON/],
    [
      "a wrong input shape",
      () => post("chat.createCustomChat", JSON.stringify({ 0: encodeEnvelope({ name: "no id" }) })),
      400,
      "BAD_REQUEST",
      /id:/,
    ],
    [
      "a mutation sent as a query",
      () => fetch(`${devbox.boxUrl}/api/trpc/chat.createCustomChat?batch=1&input=%7B%7D`, { headers: auth }),
      405,
      "METHOD_NOT_SUPPORTED",
      /mutation/,
    ],
    [
      "an oversized body",
      () => post("chat.createCustomChat", JSON.stringify({ 0: encodeEnvelope({ id: "x".repeat(2 * 1024 * 1024) }) })),
      413,
      "PAYLOAD_TOO_LARGE",
      /too large/,
    ],
  ])("gets a clear error for %s and changes nothing", async (_name, send, status, code, message) => {
    const before = await chatCount();
    const res = await send();
    const body = (await res.json()) as any;
    const shape = decodeEnvelope((Array.isArray(body) ? body[0] : body).error) as any;
    expect(res.status).toBe(status);
    expect(shape.data.code).toBe(code);
    expect(shape.message).toMatch(message);
    expect(await chatCount()).toBe(before);
  });
});
