// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCallClient, isAccountServerPath, type CallClient } from "./call-client";
import {
  batchInput,
  batchPaths,
  errorItem,
  resultItem,
  startRecordingServer,
  type RecordingServer,
  type Responder,
  type ScriptedReply,
} from "./testing/recording-server";

const TOKEN = "sign-in-token";

/** Answers every call of a batch with its own path. */
const echoPaths: Responder = (request) => ({
  body: JSON.stringify(batchPaths(request).map((path) => resultItem(path))),
});

let box: RecordingServer;
let account: RecordingServer;
let reply: Responder;

function client(token: string | null = TOKEN, boxBase = box.url): CallClient {
  return createCallClient(token, boxBase, { accountServerUrl: account.url });
}

beforeEach(async () => {
  reply = echoPaths;
  box = await startRecordingServer((r) => reply(r));
  account = await startRecordingServer((r) => reply(r));
});

afterEach(async () => {
  await Promise.all([box.close(), account.close()]);
});

describe("the wire", () => {
  it("sends a query without input as the envelope of undefined, with batch=1 and a JSON content type", async () => {
    await client().query("chat.bson");

    expect(box.requests).toHaveLength(1);
    const [request] = box.requests;
    expect(request?.method).toBe("GET");
    expect(request?.url).toBe(
      "/api/trpc/chat.bson?batch=1&input=" + encodeURIComponent('{"0":{"json":null,"meta":{"values":["undefined"]}}}'),
    );
    expect(request?.headers["content-type"]).toBe("application/json");
    expect(request?.headers["jwt-token"]).toBe(TOKEN);
  });

  it("percent-encodes the input with only letters, digits and - _ . ! ~ * ' ( ) left as they are", async () => {
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    await client().query("chat.getOg", { url: "it's (a) *b*!~ é/&" });

    const encoded = "%7B%220%22%3A%7B%22json%22%3A%7B%22url%22%3A%22it's%20(a)%20*b*!~%20%C3%A9%2F%26%22%7D%7D%7D";
    expect((fetchSpy.mock.calls[0]?.[0] as string | URL).toString().split("input=")[1]).toBe(encoded);
    // The platform's URL parser escapes the apostrophe of an http query on its way out.
    expect(box.requests[0]?.url.split("input=")[1]).toBe(encoded.replace("'", "%27"));
    fetchSpy.mockRestore();
  });

  it("batches the calls of one turn per destination and kind, routing every path containing auth to the account server", async () => {
    const c = client();
    await Promise.all([
      c.query("chat.getChat", "c1"),
      c.query("auth.user.getUser"),
      c.query("vector.getAll"),
      c.mutation("chat.setChat", { chatId: "c1", name: "n" }),
    ]);

    expect(account.requests.map((r) => [r.method, batchPaths(r)])).toEqual([["GET", ["auth.user.getUser"]]]);
    expect(box.requests.map((r) => [r.method, r.url.split("?")[0]])).toEqual([
      ["GET", "/api/trpc/chat.getChat,vector.getAll"],
      ["POST", "/api/trpc/chat.setChat"],
    ]);
  });

  it("sends a mutation batch as a POST whose body is the input object, with no input parameter", async () => {
    const c = client();
    await Promise.all([c.mutation("chat.bsonmutation"), c.mutation("vector.delete", { id: "v", emdegging: "V2" })]);

    const [request] = box.requests;
    expect(request?.url).toBe("/api/trpc/chat.bsonmutation,vector.delete?batch=1");
    expect(request?.headers["content-type"]).toBe("application/json");
    expect(request?.body).toBe(
      '{"0":{"json":null,"meta":{"values":["undefined"]}},"1":{"json":{"id":"v","emdegging":"V2"}}}',
    );
  });

  it.each([
    ["an undefined member", { a: 1, b: undefined }, '{"json":{"a":1,"b":null},"meta":{"values":{"b":["undefined"]}}}'],
    [
      "a member name with a dot",
      { "x.y": new Date(0) },
      '{"json":{"x.y":"1970-01-01T00:00:00.000Z"},"meta":{"values":{"x\\\\.y":["Date"]}}}',
    ],
    [
      "a map of dates",
      new Map([["k", new Date(0)]]),
      '{"json":[["k","1970-01-01T00:00:00.000Z"]],"meta":{"values":["map",{"0.1":["Date"]}]}}',
    ],
  ])("annotates %s in the envelope with no version member", async (_name, input, envelope) => {
    await client().mutation("chat.setChat", input);

    expect(box.requests[0]?.body).toBe(`{"0":${envelope}}`);
  });

  it("removes one trailing slash of the box address", async () => {
    await client(TOKEN, `${box.url}/`).query("vector.getAll");

    expect(box.requests[0]?.url.startsWith("/api/trpc/vector.getAll?")).toBe(true);
  });

  it("puts any number of calls into one request", async () => {
    const c = client();
    const ids = Array.from({ length: 300 }, (_, i) => `chat-${"x".repeat(40)}-${i}`);
    await Promise.all(ids.map((id) => c.query("chat.getChat", id)));

    expect(box.requests).toHaveLength(1);
    expect(batchPaths(box.requests[0]!)).toHaveLength(300);
    expect(Object.keys(batchInput(box.requests[0]!) as object)).toHaveLength(300);
  });

  it("fails a call whose input has a member named __proto__, constructor or prototype before sending, and only that call", async () => {
    const c = client();
    const refused = [
      JSON.parse('{"__proto__":{"admin":true}}'),
      { constructor: "x" },
      { nested: { prototype: 1 } },
    ].map((input) => c.query("chat.getOg", input));
    const sibling = c.query("vector.getAll");

    for (const call of refused) await expect(call).rejects.toThrow(/prototype pollution/);
    await expect(sibling).resolves.toBe("vector.getAll");
    expect(box.requests.map(batchPaths)).toEqual([["vector.getAll"]]);
  });
});

describe("replies", () => {
  function answer(body: unknown, status = 200): void {
    reply = (): ScriptedReply => ({ status, body: typeof body === "string" ? body : JSON.stringify(body) });
  }

  async function settle(c: CallClient, paths: string[]) {
    return Promise.allSettled(paths.map((p) => c.query(p)));
  }

  it("answers call by call from an array, decoding results and carrying a failure's message and data", async () => {
    answer(
      [
        { result: { data: { json: { at: "1970-01-01T00:00:00.000Z" }, meta: { values: { at: ["Date"] } } } } },
        errorItem("Unique constraint failed on id", "INTERNAL_SERVER_ERROR", 500),
      ],
      207,
    );
    const [first, second] = await settle(client(), ["chat.getChat", "chat.getLast"]);

    expect(first).toEqual({ status: "fulfilled", value: { at: new Date(0) } });
    expect(second?.status).toBe("rejected");
    const error = (second as PromiseRejectedResult).reason as Error & { data?: { code?: string } };
    expect(error.message).toBe("Unique constraint failed on id");
    expect(error.data?.code).toBe("INTERNAL_SERVER_ERROR");
  });

  it("applies a single object to every call of the batch", async () => {
    answer(errorItem("UNAUTHORIZED", "UNAUTHORIZED", 401, -32001), 401);
    const results = await settle(client(), ["chat.getLast", "vector.getAll", "editor.getLast"]);

    for (const r of results) {
      expect(r.status).toBe("rejected");
      expect((r as PromiseRejectedResult).reason).toMatchObject({
        message: "UNAUTHORIZED",
        data: { code: "UNAUTHORIZED" },
      });
    }
  });

  it.each([
    ["a number", 42],
    ["an empty object", {}],
    ["a result that is not an object", { result: 5 }],
    ["a result without its envelope", { result: { data: 5 } }],
    ["an error without a numeric code", { error: { json: { message: "m", code: "BAD" } } }],
    ["an unknown annotation", { result: { data: { json: 1, meta: { values: ["weird"] } } } }],
    [
      "an annotation path through __proto__",
      { result: { data: { json: {}, meta: { values: { "__proto__.x": ["undefined"] } } } } },
    ],
  ])("fails a call answered by %s with the transform failure", async (_name, item) => {
    answer([resultItem("fine"), item]);
    const [good, bad] = await settle(client(), ["chat.getLast", "vector.getAll"]);

    expect(good).toEqual({ status: "fulfilled", value: "fine" });
    expect((bad as PromiseRejectedResult).reason.message).toBe("Unable to transform response from server");
  });

  it.each([
    ["fewer", [resultItem(1)]],
    ["more", [resultItem(1), resultItem(2), resultItem(3)]],
  ])("fails every call of a batch answered with %s results than calls", async (_name, items) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    answer(items);
    const results = await settle(client(), ["chat.getLast", "vector.getAll"]);

    expect(results.map((r) => r.status)).toEqual(["rejected", "rejected"]);
    for (const r of results)
      expect((r as PromiseRejectedResult).reason.message).toBe(
        `The box answered ${items.length} results for 2 calls (chat.getLast, vector.getAll)`,
      );
    logged.mockRestore();
  });

  it("fails every call of the batch when the body is not JSON", async () => {
    answer("<html>gateway timeout</html>", 504);
    const results = await settle(client(), ["chat.getLast", "vector.getAll"]);

    expect(results.map((r) => r.status)).toEqual(["rejected", "rejected"]);
  });

  it("fails every call of the batch when the server cannot be reached", async () => {
    const url = box.url;
    await box.close();
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const results = await settle(client(TOKEN, url), ["chat.getLast", "vector.getAll"]);

    expect(results.map((r) => r.status)).toEqual(["rejected", "rejected"]);
    expect(consoleError).toHaveBeenCalledWith("Authenticated fetch failed:", expect.anything());
    consoleError.mockRestore();
  });
});

describe("destination rule", () => {
  it.each([
    ["auth.user.getUser", true],
    ["user.authorize", true],
    ["oauthThing.get", true],
    ["user.getToolSettings", false],
    ["chat.getChat", false],
  ])("%s goes to the account server: %s", (path, expected) => {
    expect(isAccountServerPath(path)).toBe(expected);
  });
});
