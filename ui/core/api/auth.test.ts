// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import {
  authenticatedRequest,
  createAuthenticatedFetch,
  createAuthenticatedSubmitOptions,
  createAuthHeaders,
} from "./auth";
import { createCallClient } from "./call-client";
import { requestOneTimeToken, setOneTimeTokenSource } from "./one-time-token";
import {
  batchPaths,
  resultItem,
  startRecordingServer,
  type RecordingServer,
  type Responder,
} from "./testing/recording-server";

const SIGN_IN_TOKEN = "sign-in-token-3f9a";

let box: RecordingServer;
let account: RecordingServer;
let tokenReply: Responder;
let issued: string[];
let restoreSource: () => void;
let consoleSpies: MockInstance[];

/** Every console line written during the test, as text. */
function consoleText(): string {
  return consoleSpies
    .flatMap((spy) =>
      spy.mock.calls.flat().map((arg) => (arg instanceof Error ? `${arg.message} ${String(arg.cause)}` : String(arg))),
    )
    .join("\n");
}

beforeEach(async () => {
  issued = [];
  tokenReply = () => {
    const token = `one-time-${issued.length + 1}-c0ffee`;
    issued.push(token);
    return { body: JSON.stringify({ token }) };
  };
  account = await startRecordingServer((r) => {
    if (r.url.startsWith("/api/auth/one-time-token/generate")) return tokenReply(r);
    return { body: JSON.stringify(batchPaths(r).map(resultItem)) };
  });
  box = await startRecordingServer((r) => ({ body: JSON.stringify(batchPaths(r).map(resultItem)) }));
  restoreSource = setOneTimeTokenSource(() => requestOneTimeToken(`${account.url}/api/auth`));
  consoleSpies = (["error", "warn", "log", "info", "debug"] as const).map((level) =>
    vi.spyOn(console, level).mockImplementation(() => undefined),
  );
});

afterEach(async () => {
  restoreSource();
  const text = consoleText();
  consoleSpies.forEach((spy) => spy.mockRestore());
  for (const token of [SIGN_IN_TOKEN, ...issued]) expect(text).not.toContain(token);
  await Promise.all([box.close(), account.close()]);
});

const tokenRequests = () => account.requests.filter((r) => r.url.startsWith("/api/auth/one-time-token/generate"));

describe("authentication per request", () => {
  it("sends the sign-in token as jwt-token and asks the account server for nothing else", async () => {
    const client = createCallClient(SIGN_IN_TOKEN, box.url, { accountServerUrl: account.url });
    await Promise.all([client.query("chat.getLast"), client.query("auth.user.getUser")]);
    await client.mutation("chat.setChat", { chatId: "c" });

    expect(tokenRequests()).toHaveLength(0);
    for (const request of [...box.requests, ...account.requests]) {
      expect(request.headers["jwt-token"]).toBe(SIGN_IN_TOKEN);
      expect(request.headers.authorization).toBeUndefined();
    }
  });

  it("without a sign-in token precedes every batch with its own one-time token request", async () => {
    const client = createCallClient(null, box.url, { accountServerUrl: account.url });
    // Three batches: queries and a mutation to the box in one turn, then a query in the next.
    await Promise.all([
      client.query("chat.getLast"),
      client.query("vector.getAll"),
      client.mutation("chat.bsonmutation"),
    ]);
    await client.query("editor.getLast");

    expect(box.requests).toHaveLength(3);
    expect(tokenRequests()).toHaveLength(3);
    expect(new Set(box.requests.map((r) => r.headers.authorization))).toEqual(
      new Set(issued.map((token) => `Bearer ${token}`)),
    );
    for (const request of box.requests) expect(request.headers["jwt-token"]).toBeUndefined();
  });

  it.each([
    ["the token request fails", () => ({ status: 500, body: '{"message":"boom"}' })],
    ["the reply has no token", () => ({ body: '{"ok":true}' })],
    ["the reply is not JSON", () => ({ body: "nope" })],
  ])("when %s, the call fails without reaching the box", async (_name, failing) => {
    tokenReply = failing;
    const client = createCallClient(null, box.url, { accountServerUrl: account.url });
    const results = await Promise.allSettled([client.query("chat.getLast"), client.query("vector.getAll")]);

    for (const r of results) {
      expect((r as PromiseRejectedResult).reason.message).toBe("Authentication failed: Unable to generate token");
    }
    expect(box.requests).toHaveLength(0);
    expect(console.error).toHaveBeenCalledWith("Failed to generate one-time token:", expect.any(Error));
    expect(console.error).toHaveBeenCalledWith("Authenticated fetch failed:", expect.any(Error));
  });

  it("names the missing token as an invalid token response", async () => {
    tokenReply = () => ({ body: "{}" });

    await expect(createAuthHeaders(undefined)).rejects.toThrow("Authentication failed: Unable to generate token");
    expect(console.error).toHaveBeenCalledWith(
      "Failed to generate one-time token:",
      expect.objectContaining({ message: "Invalid token response structure" }),
    );
  });
});

describe("createAuthenticatedFetch", () => {
  it("lays the authentication header over the caller's and includes credentials", async () => {
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    const send = createAuthenticatedFetch(SIGN_IN_TOKEN);
    await send(`${box.url}/x`, { headers: { "JWT-Token": "forged", "x-trace": "1" } });

    expect(fetchSpy.mock.calls[0]?.[1]?.credentials).toBe("include");
    expect(box.requests[0]?.headers).toMatchObject({ "jwt-token": SIGN_IN_TOKEN, "x-trace": "1" });
    fetchSpy.mockRestore();
  });
});

describe("createAuthenticatedSubmitOptions", () => {
  it("returns a copy with the header merged, replacing a caller's header of the same name", async () => {
    const options = {
      body: { id: "c" },
      headers: { authorization: "Bearer stale", "Content-Type": "application/json" },
    };
    const result = await createAuthenticatedSubmitOptions(null, options);

    expect(result).toEqual({
      body: { id: "c" },
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${issued[0]}` },
    });
    expect(options.headers.authorization).toBe("Bearer stale");
  });

  it("logs and passes on a failure to get the header", async () => {
    tokenReply = () => ({ status: 401, body: "{}" });

    await expect(createAuthenticatedSubmitOptions(null, {})).rejects.toThrow("Authentication failed");
    expect(console.error).toHaveBeenCalledWith("Failed to create authenticated submit options:", expect.any(Error));
  });
});

describe("authenticatedRequest", () => {
  it("sends an authenticated request and returns the raw response", async () => {
    const response = await authenticatedRequest(`${box.url}/api/upload`, {
      method: "POST",
      body: "payload",
      jwtToken: SIGN_IN_TOKEN,
    });

    expect(response.status).toBe(200);
    expect(box.requests[0]).toMatchObject({ method: "POST", body: "payload", headers: { "jwt-token": SIGN_IN_TOKEN } });
  });

  it("ends at once with an abort error when the caller aborts, long before its time limit", async () => {
    const hanging = await startRecordingServer(() => "hang");
    const controller = new AbortController();
    const pending = authenticatedRequest(`${hanging.url}/api/upload`, {
      method: "POST",
      jwtToken: SIGN_IN_TOKEN,
      signal: controller.signal,
    });
    await vi.waitFor(() => expect(hanging.requests).toHaveLength(1));
    controller.abort();

    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(console.error).toHaveBeenCalledWith("authenticatedRequest error:", expect.any(String));
    await hanging.close();
  });

  it("ends at once when aborted while its one-time token is still being fetched", async () => {
    tokenReply = () => "hang";
    const controller = new AbortController();
    const pending = authenticatedRequest(`${box.url}/api/upload`, { signal: controller.signal });
    await vi.waitFor(() => expect(tokenRequests()).toHaveLength(1));
    controller.abort();

    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(box.requests).toHaveLength(0);
  });

  it("aborts when its time limit passes", async () => {
    const hanging = await startRecordingServer(() => "hang");

    await expect(
      authenticatedRequest(`${hanging.url}/api/upload`, { jwtToken: SIGN_IN_TOKEN, timeout: 50 }),
    ).rejects.toMatchObject({ name: "AbortError" });
    await hanging.close();
  });

  it("stops the time limit once the response head arrives, so a slow body is still read", async () => {
    const slowBody = await startRecordingServer(() => ({ body: '{"taskId":"t1"}', bodyDelayMs: 600 }));
    const response = await authenticatedRequest(`${slowBody.url}/api/ai/document-generation`, {
      jwtToken: SIGN_IN_TOKEN,
      timeout: 300,
    });

    await expect(response.json()).resolves.toEqual({ taskId: "t1" });
    await slowBody.close();
  });
});
