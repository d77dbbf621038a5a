import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { decodeEnvelope } from "../src/wire/envelope.js";
import { CallError, client, jwtHeader, signIn, suiteDevbox, type SignedIn } from "./helpers.js";

let devbox: Devbox;
let anna: SignedIn;
const logLines: string[] = [];

beforeAll(async () => {
  devbox = await suiteDevbox({ log: (line) => logLines.push(line) });
  anna = await signIn(devbox, "Anna Verdi", "anna@example.com");
});
afterAll(() => devbox?.close());

const oneTimeToken = async (sessionToken: string): Promise<string> => {
  const res = await fetch(`${devbox.authUrl}/api/auth/one-time-token/generate`, {
    headers: { authorization: `Bearer ${sessionToken}` },
  });
  expect(res.status).toBe(200);
  return ((await res.json()) as { token: string }).token;
};

const boxCall = (headers: Record<string, string>): Promise<Response> =>
  fetch(
    `${devbox.boxUrl}/api/trpc/chat.getLast?batch=1&input=${encodeURIComponent('{"0":{"json":null,"meta":{"values":["undefined"]}}}')}`,
    {
      headers: { "content-type": "application/json", ...headers },
    },
  );

const refusal = async (res: Response): Promise<{ status: number; code: string; message: string }> => {
  const shape = decodeEnvelope(((await res.json()) as { error: unknown }).error) as {
    message: string;
    data: { code: string };
  };
  return { status: res.status, code: shape.data.code, message: shape.message };
};

describe("signing in", () => {
  it("ends the sign-in page with an orvanta:// link whose token the account server validates", async () => {
    const form = new URLSearchParams({ name: "Bruno Neri", email: "Bruno@Example.com" });
    const page = await fetch(`${devbox.authUrl}/sign-in`, {
      method: "POST",
      body: form,
      headers: { "content-type": "application/x-www-form-urlencoded" },
    });
    const html = await page.text();
    const link = /href="(orvanta:\/\/auth\?token=[^"]+)"/.exec(html)?.[1];
    expect(page.status).toBe(200);
    expect(page.headers.get("set-cookie")).toMatch(/orvanta\.session_token=.+HttpOnly/);
    expect(link).toBeDefined();

    const token = decodeURIComponent(new URL(link!).searchParams.get("token")!);
    const validated = await fetch(`${devbox.authUrl}/api/jwt`, {
      headers: { "Content-Type": "application/json", authorization: `Bearer ${token}` },
    });
    expect(await validated.json()).toMatchObject({ user: { name: "Bruno Neri", email: "bruno@example.com" } });
  });

  it.each([
    ["a token that is not a JWT", "not-a-token", "Invalid token"],
    [
      "a token signed with another key",
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.3Qn3gL1Y4k2a7m1v1y0uQX6m2yqK1y7o1l2m3n4o5p0",
      "Invalid token",
    ],
  ])("answers {error} for %s", async (_name, token, error) => {
    const res = await fetch(`${devbox.authUrl}/api/jwt`, { headers: { authorization: `Bearer ${token}` } });
    expect(await res.json()).toEqual({ error });
  });

  it("calls an expired token expired, at the account server and at the box", async () => {
    const short = await signIn(devbox, "Carla Blu", "carla@example.com", { ttlSeconds: 60 });
    await fetch(`${devbox.boxUrl}/dev/clock`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ advanceMs: 61_000 }),
    });
    const validated = await fetch(`${devbox.authUrl}/api/jwt`, { headers: { authorization: `Bearer ${short.token}` } });
    expect(await validated.json()).toEqual({ error: "Token expired" });
    expect(await refusal(await boxCall(jwtHeader(short.token)))).toEqual({
      status: 401,
      code: "UNAUTHORIZED",
      message: "Token expired",
    });
  });
});

it("leaves token validation unanswered while told to stay silent, and answers again after", async () => {
  const { token } = await signIn(devbox, "Dora Muta", "dora@example.com");
  const silence = (silent: boolean) =>
    fetch(`${devbox.authUrl}/dev/validation`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ silent }),
    });
  const validate = () => fetch(`${devbox.authUrl}/api/jwt`, { headers: { authorization: `Bearer ${token}` } });
  expect((await silence(true)).ok).toBe(true);
  try {
    await expect(validate()).rejects.toThrow();
  } finally {
    await silence(false);
  }
  expect(await (await validate()).json()).toMatchObject({ user: { email: "dora@example.com" } });
});

describe("authenticating box requests", () => {
  it("accepts a one-time token once and refuses it on second use", async () => {
    const token = await oneTimeToken(anna.sessionToken);
    expect((await boxCall({ authorization: `Bearer ${token}` })).status).toBe(200);
    expect(await refusal(await boxCall({ authorization: `Bearer ${token}` }))).toMatchObject({
      status: 401,
      code: "UNAUTHORIZED",
    });
  });

  it("spends a one-time token on one request of either server", async () => {
    const token = await oneTimeToken(anna.sessionToken);
    const account = client(devbox.authUrl, { authorization: `Bearer ${token}` });
    expect(await account.query("auth.user.getUser")).toMatchObject({ id: anna.user.id });
    await expect(account.query("auth.user.getUser")).rejects.toMatchObject({ code: "UNAUTHORIZED" });
  });

  it.each([
    ["no credentials", {}],
    ["a session token where a one-time token belongs", { authorization: `Bearer SESSION` }],
    ["a Basic authorization", { authorization: "Basic YTpi" }],
    ["a forged sign-in token", { "jwt-token": "a.b.c" }],
  ])("refuses a request with %s with 401 and a clear message", async (_name, headers) => {
    const sent = Object.fromEntries(
      Object.entries(headers).map(([k, v]) => [k, v.replace("SESSION", anna.sessionToken)]),
    );
    const answer = await refusal(await boxCall(sent));
    expect(answer).toMatchObject({ status: 401, code: "UNAUTHORIZED" });
    expect(answer.message).toMatch(/token|authorization|Authentication required/i);
  });

  it("answers the health probe without credentials", async () => {
    expect((await fetch(`${devbox.boxUrl}/health`)).status).toBe(200);
  });
});

describe("the session service", () => {
  it("keeps a session by bearer token, offers one-time tokens and ends on sign-out", async () => {
    const session = await fetch(`${devbox.authUrl}/api/auth/get-session`, {
      headers: { authorization: `Bearer ${anna.sessionToken}` },
    });
    expect(session.headers.get("set-auth-token")).toBe(anna.sessionToken);
    expect(await session.json()).toMatchObject({
      session: { userId: anna.user.id },
      user: { email: "anna@example.com" },
    });

    const other = await signIn(devbox, "Anna Verdi", "anna@example.com");
    await fetch(`${devbox.authUrl}/api/auth/sign-out`, {
      method: "POST",
      headers: { authorization: `Bearer ${other.sessionToken}`, "content-type": "application/json" },
      body: "{}",
    });
    const after = await fetch(`${devbox.authUrl}/api/auth/get-session`, {
      headers: { authorization: `Bearer ${other.sessionToken}` },
    });
    expect(await after.json()).toBeNull();
    const refused = await fetch(`${devbox.authUrl}/api/auth/one-time-token/generate`, {
      headers: { authorization: `Bearer ${other.sessionToken}` },
    });
    expect(refused.status).toBe(401);
  });

  it("keeps the profile's box address and hands it to every client of the user", async () => {
    const account = client(devbox.authUrl, jwtHeader(anna.token));
    await account.mutate("auth.user.updateboxAdress", "http://192.168.1.30:3001/");
    expect(await account.query("auth.user.getBoxAdress")).toBe("http://192.168.1.30:3001");
    await expect(account.mutate("auth.user.updateboxAdress", "not an address")).rejects.toBeInstanceOf(CallError);
  });
});

describe("cross-origin requests", () => {
  it.each([
    ["the desktop app", "orvanta-app://localhost", 204],
    ["the dev server", "http://localhost:1420", 204],
    ["a browser test on a loopback port", "http://127.0.0.1:45123", 204],
    ["any other site", "https://evil.example", 403],
  ])("answers a credentialed preflight from %s", async (_name, origin, status) => {
    const res = await fetch(`${devbox.boxUrl}/api/trpc/chat.getLast`, {
      method: "OPTIONS",
      headers: {
        origin,
        "access-control-request-method": "GET",
        "access-control-request-headers": "content-type,jwt-token",
      },
    });
    expect(res.status).toBe(status);
    expect(res.headers.get("access-control-allow-origin")).toBe(status === 204 ? origin : null);
    if (status === 204) expect(res.headers.get("access-control-allow-credentials")).toBe("true");
  });

  it("lets the interface read the session service's set-auth-token header", async () => {
    const res = await fetch(`${devbox.authUrl}/api/auth/get-session`, {
      headers: { origin: "orvanta-app://localhost", authorization: `Bearer ${anna.sessionToken}` },
    });
    expect(res.headers.get("access-control-expose-headers")).toContain("set-auth-token");
  });
});

it("logs one line per request with the path only, never a token", () => {
  const secrets = [anna.token, anna.sessionToken, "token="];
  expect(logLines.length).toBeGreaterThan(5);
  for (const line of logLines) {
    expect(line).not.toContain("?");
    for (const secret of secrets) expect(line).not.toContain(secret);
  }
  expect(logLines.some((l) => /^box GET \/api\/trpc\/chat\.getLast 200 \d/.test(l))).toBe(true);
});
