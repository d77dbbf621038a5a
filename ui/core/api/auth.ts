// Authentication of every request to the box and the account server. Each request gets its header
// afresh: `jwt-token` with the sign-in token while one is held, otherwise `Authorization: Bearer`
// with a one-time token fetched for that request alone. No token ever reaches a log line.

import { getOneTimeTokenSource } from "./one-time-token";

export type AuthHeaders = Record<string, string>;

/** 20 minutes: long uploads and document generation. */
export const DEFAULT_REQUEST_TIMEOUT_MS = 1_200_000;

function hasToken(token: string | null | undefined): token is string {
  return typeof token === "string" && token !== "";
}

async function oneTimeToken(): Promise<string> {
  const reply = await getOneTimeTokenSource()();
  const token = reply?.token;
  if (typeof token !== "string" || token === "") throw new Error("Invalid token response structure");
  return token;
}

/** The authentication header for one request. */
export async function createAuthHeaders(token?: string | null): Promise<AuthHeaders> {
  if (hasToken(token)) return { "jwt-token": token };
  let fresh: string;
  try {
    fresh = await oneTimeToken();
  } catch (cause) {
    console.error("Failed to generate one-time token:", cause);
    throw new Error("Authentication failed: Unable to generate token", { cause });
  }
  return { Authorization: `Bearer ${fresh}` };
}

/** Caller's headers with `auth` laid over them; names compare case-insensitively, `auth` wins. */
function mergeHeaders(base: HeadersInit | undefined, auth: AuthHeaders): Headers {
  const headers = new Headers(base);
  for (const [name, value] of Object.entries(auth)) headers.set(name, value);
  return headers;
}

export type FetchFunction = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

/**
 * A fetch that authenticates every request it sends, with credentials "include" so the target
 * origin's cookies go along.
 */
export function createAuthenticatedFetch(token?: string | null): FetchFunction {
  return async (input, init) => {
    try {
      const auth = await createAuthHeaders(token);
      return await fetch(input, { ...init, headers: mergeHeaders(init?.headers, auth), credentials: "include" });
    } catch (error) {
      console.error("Authenticated fetch failed:", error);
      throw error;
    }
  };
}

export interface AuthenticatedRequestOptions extends RequestInit {
  /** The sign-in token, or nothing to use a one-time token. */
  jwtToken?: string | null;
  /** Milliseconds until the request is aborted; 20 minutes by default. */
  timeout?: number;
}

/**
 * One authenticated plain request (uploads, document generation). Aborted when the time limit
 * passes or the caller's signal fires, whichever comes first; the timer stops once the response
 * head arrives. Returns the raw response; the caller checks its status.
 */
export async function authenticatedRequest(url: string, options: AuthenticatedRequestOptions = {}): Promise<Response> {
  const { jwtToken, timeout = DEFAULT_REQUEST_TIMEOUT_MS, signal: callerSignal, ...init } = options;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeout);
  const forwardAbort = () => controller.abort(callerSignal?.reason);
  if (callerSignal?.aborted) forwardAbort();
  else callerSignal?.addEventListener("abort", forwardAbort, { once: true });

  // Ends the wait at once on abort, even while the one-time token is still being fetched.
  const aborted = new Promise<never>((_resolve, reject) => {
    const fail = () => reject(abortError(controller.signal));
    if (controller.signal.aborted) fail();
    else controller.signal.addEventListener("abort", fail, { once: true });
  });
  aborted.catch(() => undefined);

  try {
    const send = createAuthenticatedFetch(jwtToken)(url, { ...init, signal: controller.signal });
    return await Promise.race([send, aborted]);
  } catch (error) {
    console.error("authenticatedRequest error:", error instanceof Error ? error.message : String(error));
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

function abortError(signal: AbortSignal): Error {
  // A caller's own reason is passed on as given; the time limit aborts with the platform's AbortError.
  return (signal.reason as Error | undefined) ?? new DOMException("The operation was aborted.", "AbortError");
}

/** Headers as a plain record; a plain record given by the caller keeps its names' letter case. */
function headerRecord(init: HeadersInit | undefined): Record<string, string> {
  if (init === undefined) return {};
  if (!(init instanceof Headers) && !Array.isArray(init)) return { ...init };
  const out: Record<string, string> = {};
  new Headers(init).forEach((value, name) => {
    out[name] = value;
  });
  return out;
}

/**
 * A copy of request options with the authentication header merged into `headers` (as a plain
 * record, the header winning over a caller's header of the same name in any letter case).
 */
export async function createAuthenticatedSubmitOptions<T extends { headers?: HeadersInit }>(
  token: string | null | undefined,
  options: T,
): Promise<T & { headers: Record<string, string> }> {
  try {
    const auth = await createAuthHeaders(token);
    const headers = headerRecord(options.headers);
    const authNames = new Set(Object.keys(auth).map((n) => n.toLowerCase()));
    for (const name of Object.keys(headers)) if (authNames.has(name.toLowerCase())) delete headers[name];
    return { ...options, headers: { ...headers, ...auth } };
  } catch (error) {
    console.error("Failed to create authenticated submit options:", error);
    throw error;
  }
}
