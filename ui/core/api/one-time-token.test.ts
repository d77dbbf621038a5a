// The one-time-token request as the account server sees it, in a page (happy-dom keeps cookies
// and honours the credentials mode): sent as the signed-in session, with the account server's
// cookie and the stored bearer, and a "set-auth-token" in the reply replaces the stored bearer.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BEARER_TOKEN_KEY, createSessionClient, generateOneTimeToken } from "@/core/session/session-client";
import { createAuthHeaders } from "./auth";
import { requestOneTimeToken, setOneTimeTokenSource, type OneTimeTokenReply } from "./one-time-token";
import {
  startRecordingServer,
  type RecordedRequest,
  type RecordingServer,
  type ScriptedReply,
} from "./testing/recording-server";

const STORED_BEARER = "stored-bearer-5e21";
const ROTATED_BEARER = "rotated-bearer-a7c0";
const SESSION_COOKIE = "orvanta.session_token=cookie-session-19bd";

let account: RecordingServer;
let hang: boolean;
let restore: (() => void) | undefined;

function cors(request: RecordedRequest): Record<string, string> {
  return {
    "access-control-allow-origin": String(request.headers.origin ?? "*"),
    "access-control-allow-credentials": "true",
    "access-control-allow-headers": String(request.headers["access-control-request-headers"] ?? ""),
    "access-control-expose-headers": "set-auth-token",
  };
}

function answer(request: RecordedRequest): ScriptedReply | "hang" {
  if (request.method === "OPTIONS") return { status: 204, headers: cors(request) };
  if (request.url === "/sign-in")
    return { headers: { ...cors(request), "set-cookie": `${SESSION_COOKIE}; Path=/; HttpOnly` }, body: "{}" };
  if (hang) return "hang";
  return {
    headers: { ...cors(request), "set-auth-token": ROTATED_BEARER },
    body: JSON.stringify({ token: "one-time-3b7d" }),
  };
}

beforeEach(async () => {
  hang = false;
  account = await startRecordingServer(answer);
  // The account server's session cookie, set by an earlier sign-in of this page.
  await fetch(`${account.url}/sign-in`, { method: "POST", credentials: "include" });
  localStorage.setItem(BEARER_TOKEN_KEY, STORED_BEARER);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(async () => {
  restore?.();
  restore = undefined;
  vi.restoreAllMocks();
  await account.close();
});

type Source = (authApiUrl: string, timeoutMs?: number) => Promise<OneTimeTokenReply>;

const sources: Array<[string, Source]> = [
  ["made directly", (url, timeoutMs) => requestOneTimeToken(url, timeoutMs)],
  ["made by the session client", (url, timeoutMs) => generateOneTimeToken(createSessionClient(url, timeoutMs))],
];

const tokenRequests = () =>
  account.requests.filter((r) => r.method === "GET" && r.url.startsWith("/api/auth/one-time-token/generate"));

describe("the one-time-token request", () => {
  it.each(sources)(
    "%s goes as the signed-in session and keeps the bearer the reply hands out",
    async (_name, source) => {
      await expect(source(`${account.url}/api/auth`)).resolves.toMatchObject({ token: "one-time-3b7d" });

      const [request] = tokenRequests();
      expect(request?.headers.authorization).toBe(`Bearer ${STORED_BEARER}`);
      // Only a request with credentials "include" carries the account server's cookie.
      expect(request?.headers.cookie).toContain(SESSION_COOKIE);
      expect(localStorage.getItem(BEARER_TOKEN_KEY)).toBe(ROTATED_BEARER);
    },
  );

  it.each(sources)("%s gives up when the account server does not answer in time", async (_name, source) => {
    hang = true;
    restore = setOneTimeTokenSource(() => source(`${account.url}/api/auth`, 50));

    await expect(createAuthHeaders(null)).rejects.toThrow("Authentication failed: Unable to generate token");
    expect(console.error).toHaveBeenCalledWith("Failed to generate one-time token:", expect.anything());
    expect(tokenRequests()).toHaveLength(1);
  });
});
