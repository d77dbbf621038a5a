// Where a one-time token comes from when no sign-in token is held: the account server's session
// service, "GET /api/auth/one-time-token/generate", sent as the signed-in session (its cookies and
// the session client's stored bearer token).
//
// The session client may register itself as the source (`setOneTimeTokenSource`), so that the
// request goes through it; until then the request below is made directly, in the same form.

import { ACCOUNT_REQUEST_TIMEOUT_MS, endpoints } from "@/core/config";

/** The account server's reply; only `token` is read. */
export interface OneTimeTokenReply {
  token?: unknown;
}

export type OneTimeTokenSource = () => Promise<OneTimeTokenReply | null | undefined>;

const BEARER_KEY = "bearer_token";

function readBearer(): string {
  try {
    return localStorage.getItem(BEARER_KEY) ?? "";
  } catch {
    return "";
  }
}

function keepBearer(response: Response): void {
  const next = response.headers.get("set-auth-token");
  if (!next) return;
  try {
    localStorage.setItem(BEARER_KEY, next);
  } catch {
    // Storage unavailable: the session cookie still identifies the user.
  }
}

/** The session service's one-time-token request, made directly. */
export async function requestOneTimeToken(
  authApiUrl: string = endpoints.authApiUrl,
  timeoutMs: number = ACCOUNT_REQUEST_TIMEOUT_MS,
): Promise<OneTimeTokenReply> {
  const response = await fetch(`${authApiUrl}/one-time-token/generate`, {
    method: "GET",
    credentials: "include",
    headers: { Authorization: `Bearer ${readBearer()}` },
    signal: AbortSignal.timeout(timeoutMs),
  });
  keepBearer(response);
  if (!response.ok) throw new Error(`One-time token request answered ${response.status}`);
  return (await response.json()) as OneTimeTokenReply;
}

let source: OneTimeTokenSource = () => requestOneTimeToken();

/** Replaces the one-time-token source; returns a function that restores the previous one. */
export function setOneTimeTokenSource(next: OneTimeTokenSource): () => void {
  const previous = source;
  source = next;
  return () => {
    source = previous;
  };
}

export function getOneTimeTokenSource(): OneTimeTokenSource {
  return source;
}
