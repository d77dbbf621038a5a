// useAuthSession against a small account server on loopback: the token validation, the account
// session of the session client (with its bearer token), the status the gate sees, and signing out.

import { act, render, screen, waitFor } from "@testing-library/react";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { MemoryRouter, useLocation } from "react-router";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import type { QueryClient } from "@tanstack/react-query";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import { createCallCache } from "@/core/api/cache";
import { authUserApi } from "@/core/api/procedures/auth-user";
import type { CallClient } from "@/core/api/call-client";
import { DeepLinkProvider, forgetInitialLink, useDeepLink } from "./DeepLinkProvider";
import type { SessionRecord } from "./session-record";
import { createSessionClient, setSessionClient } from "./session-client";
import { useAuthSession } from "./useAuthSession";

const account = vi.hoisted(() => ({ url: "http://127.0.0.1:9" }));

vi.mock("@/core/config", async (importOriginal) => {
  const real = await importOriginal<typeof import("@/core/config")>();
  return {
    ...real,
    ACCOUNT_REQUEST_TIMEOUT_MS: 300,
    endpoints: {
      get authServerUrl() {
        return account.url;
      },
      get authApiUrl() {
        return `${account.url}/api/auth`;
      },
      get jwtValidationUrl() {
        return `${account.url}/api/jwt`;
      },
    },
  };
});

const VALID = "valid-token-7d1e";
const REJECTED = "rejected-token-51aa";
const EXPIRED = "expired-token-0b3c";
const BROKEN = "broken-answer-token-6d2f";
const SILENT = "silent-answer-token-8e4a";
const SESSION_BEARER = "session-bearer-91f0";
const ROTATED_BEARER = "session-bearer-rotated-22c4";

const tokenUser = { id: "u1", name: "Ada (token)", email: "ada@example.com" };
const accountUser = { id: "u2", name: "Grace (account)", email: "grace@example.com" };
const profile = { id: "u1", name: "Ada Lovelace", boxAdress: "http://10.0.0.2:3001" };

interface Recorded {
  method: string;
  path: string;
  authorization: string | undefined;
  contentType: string | undefined;
}

let server: Server;
let requests: Recorded[];
let sessionActive: boolean;

function send(
  req: IncomingMessage,
  res: ServerResponse,
  status: number,
  body: string,
  headers: Record<string, string> = {},
) {
  res.writeHead(status, {
    "access-control-allow-origin": req.headers.origin ?? "*",
    "access-control-allow-credentials": "true",
    "access-control-expose-headers": "set-auth-token",
    "content-type": "application/json",
    ...headers,
  });
  res.end(body);
}

function answer(req: IncomingMessage, res: ServerResponse) {
  const path = (req.url ?? "").split("?")[0] ?? "";
  if (req.method === "OPTIONS") {
    res.writeHead(204, {
      "access-control-allow-origin": req.headers.origin ?? "*",
      "access-control-allow-credentials": "true",
      "access-control-allow-methods": "GET, POST",
      "access-control-allow-headers": String(req.headers["access-control-request-headers"] ?? ""),
    });
    return res.end();
  }
  requests.push({
    method: req.method ?? "",
    path,
    authorization: req.headers.authorization,
    contentType: req.headers["content-type"],
  });
  const bearer = /^Bearer (.*)$/.exec(req.headers.authorization ?? "")?.[1] ?? "";
  if (path === "/api/jwt") {
    if (bearer === VALID) return send(req, res, 200, JSON.stringify({ user: tokenUser }));
    if (bearer === EXPIRED) return send(req, res, 401, "Token expired", { "content-type": "text/plain" });
    if (bearer === BROKEN) return send(req, res, 502, "<html>Bad gateway</html>", { "content-type": "text/html" });
    if (bearer === SILENT) return; // held open: the validation's own time limit ends it
    return send(req, res, 401, JSON.stringify({ error: "Invalid token: bad signature" }));
  }
  if (path === "/api/auth/get-session") {
    if (!sessionActive || (bearer !== SESSION_BEARER && bearer !== ROTATED_BEARER)) return send(req, res, 200, "null");
    return send(req, res, 200, JSON.stringify({ session: { id: "s1", userId: accountUser.id }, user: accountUser }), {
      "set-auth-token": ROTATED_BEARER,
    });
  }
  if (path === "/api/auth/sign-out" && req.method === "POST") {
    req.resume();
    sessionActive = false;
    return send(req, res, 200, JSON.stringify({ success: true }));
  }
  send(req, res, 404, JSON.stringify({ error: "not found" }));
}

beforeAll(async () => {
  server = createServer(answer);
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  account.url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(async () => {
  server.closeAllConnections();
  await new Promise<void>((resolve) => server.close(() => resolve()));
});

let restoreClient: () => void;
let consoleSpies: MockInstance[];

function consoleText(): string {
  return consoleSpies
    .flatMap((spy) => spy.mock.calls.flat().map((arg) => (arg instanceof Error ? arg.message : String(arg))))
    .join("\n");
}

beforeEach(() => {
  requests = [];
  sessionActive = false;
  forgetInitialLink();
  restoreClient = setSessionClient(createSessionClient(`${account.url}/api/auth`));
  consoleSpies = (["error", "warn", "log", "info", "debug"] as const).map((level) =>
    vi.spyOn(console, level).mockImplementation(() => undefined),
  );
});

afterEach(() => {
  const text = consoleText();
  consoleSpies.forEach((spy) => spy.mockRestore());
  restoreClient();
  vi.restoreAllMocks();
  for (const secret of [VALID, REJECTED, EXPIRED, SESSION_BEARER]) expect(text).not.toContain(secret);
});

/** The box and the account server's procedures: only `auth.user.getUser` answers. */
const profileClient = (): CallClient => ({
  query: async (path) => (path === "auth.user.getUser" ? profile : null),
  mutation: async () => null,
});

let record: SessionRecord;
let setToken: (token: string | null) => void;

function Probe() {
  record = useAuthSession();
  setToken = useDeepLink().setToken;
  const { pathname } = useLocation();
  return (
    <>
      <output aria-label="status">{record.status}</output>
      <output aria-label="path">{pathname}</output>
    </>
  );
}

let cache: QueryClient;

/** The profiles the result cache still holds. */
const cachedProfiles = () =>
  cache
    .getQueryCache()
    .findAll({ queryKey: authUserApi.getUser.queryKey() })
    .flatMap((query) => (query.state.data === undefined ? [] : [query.state.data]));

function renderSession(path = "/") {
  cache = createCallCache();
  render(
    <MemoryRouter initialEntries={[path]}>
      <DeepLinkProvider>
        <CallClientProvider boxAddress="http://box.test" createClient={profileClient} cache={cache}>
          <Probe />
        </CallClientProvider>
      </DeepLinkProvider>
    </MemoryRouter>,
  );
}

const status = () => screen.getByLabelText("status").textContent;
const path = () => screen.getByLabelText("path").textContent;
const settlesAs = (expected: string) => waitFor(() => expect(status()).toBe(expected), { timeout: 4000 });

describe("the session with a sign-in token", () => {
  it("is loading until the token is validated, then authenticated with the token's user and the profile merged", async () => {
    localStorage.setItem("jwt", JSON.stringify(VALID));
    renderSession();
    expect(status()).toBe("loading");
    await settlesAs("authenticated");
    await waitFor(() => expect(record.session.user).toMatchObject({ ...tokenUser, ...profile }));
    const validation = requests.find((r) => r.path === "/api/jwt");
    expect(validation).toMatchObject({
      method: "GET",
      authorization: `Bearer ${VALID}`,
      contentType: "application/json",
    });
  });

  it("sends the interface to / when the account server rejects the token, and nobody is signed in", async () => {
    localStorage.setItem("jwt", JSON.stringify(REJECTED));
    renderSession("/userpage");
    await settlesAs("unauthenticated");
    await waitFor(() => expect(path()).toBe("/"));
    expect(record.session.error).toBe("Invalid token: bad signature");
    expect(consoleText()).toContain("Error in JWT payload:");
    // Only a validation that fails outright clears the stored token.
    expect(localStorage.getItem("jwt")).toBe(JSON.stringify(REJECTED));
  });

  // The parser's wording differs between engines: the desktop host's web view says neither
  // "expired" nor "Invalid token" when it refuses the plain-text answer.
  it.each([
    ["this engine's JSON parser", null],
    ["the desktop host's JSON parser", 'JSON Parse error: Unexpected identifier "Token"'],
  ])("clears an expired token from storage when the reply is not JSON, with %s", async (_engine, message) => {
    if (message !== null) {
      const parse = JSON.parse;
      vi.spyOn(JSON, "parse").mockImplementation((text, reviver) => {
        if (text === "Token expired") throw new SyntaxError(message);
        return parse(text, reviver);
      });
    }
    localStorage.setItem("jwt", JSON.stringify(EXPIRED));
    renderSession();
    await settlesAs("unauthenticated");
    expect(localStorage.getItem("jwt")).toBeNull();
    expect(consoleText()).toContain("Error validating token:");
    expect(consoleText()).toContain("Clearing invalid/expired token from storage");
  });

  it.each([
    ["an answer that is not JSON and says nothing about the token", BROKEN],
    ["no answer in time", SILENT],
  ])("keeps the stored token after %s", async (_case, token) => {
    localStorage.setItem("jwt", JSON.stringify(token));
    renderSession();
    await settlesAs("unauthenticated");
    expect(consoleText()).toContain("Error validating token:");
    expect(localStorage.getItem("jwt")).toBe(JSON.stringify(token));
  });

  it("goes from signed out through loading to signed in when a token arrives", async () => {
    renderSession();
    await settlesAs("unauthenticated");
    expect(consoleText()).toContain("No token found, skipping validation");
    // The session client sends its (still empty) bearer token all the same.
    expect(requests.find((r) => r.path === "/api/auth/get-session")?.authorization?.trim()).toBe("Bearer");
    act(() => setToken(VALID));
    expect(status()).toBe("loading");
    await settlesAs("authenticated");
  });

  it("signs out by forgetting the token, without asking the account server", async () => {
    localStorage.setItem("jwt", JSON.stringify(VALID));
    renderSession();
    await settlesAs("authenticated");
    await act(async () => {
      await record.logOut();
    });
    await settlesAs("unauthenticated");
    expect(localStorage.getItem("jwt")).toBeNull();
    expect(record.session.user).toEqual({});
    expect(requests.some((r) => r.path === "/api/auth/sign-out")).toBe(false);
  });
});

describe("the session of the account server", () => {
  it("signs in with the session client's bearer token, replaced by every set-auth-token", async () => {
    sessionActive = true;
    localStorage.setItem("bearer_token", SESSION_BEARER);
    renderSession();
    await settlesAs("authenticated");
    await waitFor(() =>
      expect(record.session).toMatchObject({ session: { id: "s1" }, user: { ...accountUser, ...profile } }),
    );
    expect(requests.find((r) => r.path === "/api/auth/get-session")?.authorization).toBe(`Bearer ${SESSION_BEARER}`);
    expect(localStorage.getItem("bearer_token")).toBe(ROTATED_BEARER);
  });

  it("keeps the user signed in through a rejected token", async () => {
    sessionActive = true;
    localStorage.setItem("bearer_token", SESSION_BEARER);
    localStorage.setItem("jwt", JSON.stringify(REJECTED));
    renderSession("/inter");
    await waitFor(() => expect(path()).toBe("/"));
    await settlesAs("authenticated");
  });

  it("signs out at the account server when no token is held", async () => {
    sessionActive = true;
    localStorage.setItem("bearer_token", SESSION_BEARER);
    renderSession();
    await settlesAs("authenticated");
    await act(async () => {
      await record.logOut();
    });
    await settlesAs("unauthenticated");
    expect(requests.filter((r) => r.path === "/api/auth/sign-out")).toHaveLength(1);
    expect(localStorage.getItem("bearer_token")).toBeNull();
    expect(cachedProfiles()).toEqual([]);
  });

  it("signs out of both the token and the account session, forgets both and empties the cache", async () => {
    sessionActive = true;
    localStorage.setItem("bearer_token", SESSION_BEARER);
    localStorage.setItem("jwt", JSON.stringify(VALID));
    renderSession();
    await settlesAs("authenticated");
    await waitFor(() => expect(record.session.user).toMatchObject(profile));
    expect(cache.getQueryCache().getAll().length).toBeGreaterThan(0);

    await act(async () => {
      await record.logOut();
    });
    await settlesAs("unauthenticated");
    expect(localStorage.getItem("jwt")).toBeNull();
    expect(localStorage.getItem("bearer_token")).toBeNull();
    expect(sessionActive).toBe(false);
    const signOut = requests.filter((r) => r.path === "/api/auth/sign-out");
    expect(signOut).toHaveLength(1);
    expect(signOut[0]?.authorization).toMatch(/^Bearer session-bearer/);
    // Nothing fetched for the signed-in user is left to show.
    expect(cachedProfiles()).toEqual([]);
    expect(record.session.user).toEqual({});
  });

  it("signs out here even when the account server cannot be reached", async () => {
    sessionActive = true;
    localStorage.setItem("bearer_token", SESSION_BEARER);
    localStorage.setItem("jwt", JSON.stringify(VALID));
    renderSession();
    await settlesAs("authenticated");
    const reachable = account.url;
    account.url = "http://127.0.0.1:9";
    restoreClient();
    restoreClient = setSessionClient(createSessionClient(`${account.url}/api/auth`));
    try {
      await act(async () => {
        await record.logOut();
      });
    } finally {
      account.url = reachable;
    }
    expect(localStorage.getItem("jwt")).toBeNull();
    expect(localStorage.getItem("bearer_token")).toBeNull();
  });
});
