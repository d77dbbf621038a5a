// The bearer token the session client keeps for the account session, under `bearer_token`: every
// reply with "set-auth-token" replaces it and every request of the session client sends it. Kept
// apart from the session client so start-up can ask about it without loading that client.

export const BEARER_TOKEN_KEY = "bearer_token";

export function readBearerToken(): string {
  try {
    return localStorage.getItem(BEARER_TOKEN_KEY) ?? "";
  } catch {
    return "";
  }
}

/** Whether the session client holds a bearer token of an account session. */
export function hasBearerToken(): boolean {
  return readBearerToken() !== "";
}

/** Drops the kept bearer token: the session client then speaks for nobody. */
export function forgetBearerToken(): void {
  try {
    localStorage.removeItem(BEARER_TOKEN_KEY);
  } catch {
    // nothing stored to clear
  }
}

/** Keeps the token a reply's "set-auth-token" names, when it names one. */
export function keepBearerToken(response: Response): void {
  const next = response.headers.get("set-auth-token");
  if (!next) return;
  try {
    localStorage.setItem(BEARER_TOKEN_KEY, next);
  } catch {
    // No storage: the account server's cookie still identifies the session.
  }
}
