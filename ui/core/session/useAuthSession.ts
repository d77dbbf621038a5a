// The session record: the account session (session client, loaded on first use) and the sign-in token, validated at
// the account server each time it changes, merged with the user's profile (`auth.user.getUser`).
// Every caller gets its own validation; `SessionProvider` shares one instance with the screens.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useQueryClient } from "@tanstack/react-query";
import { ACCOUNT_REQUEST_TIMEOUT_MS, endpoints } from "@/core/config";
import { authUserApi, useAuthUserGetUser } from "@/core/api/procedures/auth-user";
import type { User } from "@/core/api/procedures/records";
import { useCallUtils } from "@/core/api/utils";
import { JWT_KEY, useDeepLink } from "./DeepLinkProvider";
import type { SessionRecord, SessionUser } from "./session-record";
import { loadSessionClient, useAccountSession } from "./account-session";
import { forgetBearerToken, hasBearerToken } from "./bearer-token";
import { hasUser, mergeSession, sessionStatus, type ValidatedPayload } from "./session-state";

interface Validation {
  /** The token this validation is about. */
  token: string | null;
  over: boolean;
  payload: ValidatedPayload | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

type ValidationOutcome =
  | { kind: "reply"; payload: ValidatedPayload | null; rejected: boolean }
  /** `reason`: what went wrong, fit to show (never the reply's body, which may quote the request). */
  | { kind: "failed"; forget: boolean; reason: string };

// A reply that is not JSON is the account server's plain-text refusal when it names the reason or
// comes with 401/403; anything else (a proxy's error page, a cut connection) says nothing about
// the token.
function refusesToken(status: number, text: string): boolean {
  return status === 401 || status === 403 || text.includes("expired") || text.includes("Invalid token");
}

/**
 * Asks the account server about the token and reads the reply as JSON whatever its status. The
 * outcome only describes the reply: nothing is stored or cleared here.
 */
export async function checkToken(
  token: string,
  url: string = endpoints.jwtValidationUrl,
  timeoutMs: number = ACCOUNT_REQUEST_TIMEOUT_MS,
): Promise<ValidationOutcome> {
  let response: Response;
  let text: string;
  try {
    response = await fetch(url, {
      method: "GET",
      headers: { "Content-Type": "application/json", authorization: `Bearer ${token}` },
      signal: AbortSignal.timeout(timeoutMs),
    });
    text = await response.text();
  } catch (error) {
    console.error("Error validating token:", error);
    return { kind: "failed", forget: false, reason: error instanceof Error ? error.message : String(error) };
  }
  let reply: unknown;
  try {
    reply = JSON.parse(text);
  } catch (error) {
    // Recognised by its kind (a body that is not JSON), never by the parser's wording, which
    // differs from one JavaScript engine to another.
    console.error("Error validating token:", error);
    return {
      kind: "failed",
      forget: error instanceof SyntaxError && refusesToken(response.status, text),
      reason: `HTTP ${response.status}`,
    };
  }
  const payload = isRecord(reply) ? reply : null;
  const rejected = payload !== null && "error" in payload;
  if (rejected) console.error("Error in JWT payload:", payload.error);
  return { kind: "reply", payload, rejected };
}

/** `checkToken`, then the stored token is cleared when the account server refused it outright. */
export async function validateToken(
  token: string,
  url: string = endpoints.jwtValidationUrl,
): Promise<ValidationOutcome> {
  const outcome = await checkToken(token, url);
  if (outcome.kind === "failed" && outcome.forget) {
    console.warn("Clearing invalid/expired token from storage");
    try {
      localStorage.removeItem(JWT_KEY);
    } catch {
      // nothing stored to clear
    }
  }
  return outcome;
}

export function useAuthSession(): SessionRecord {
  const { token, setToken } = useDeepLink();
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const utils = useCallUtils();

  const account = useAccountSession();
  // Only the first fetch counts as loading: a refetch (window focus) must not take the sign-in
  // screen away from a user who is in the middle of pasting a token.
  const [accountSettled, setAccountSettled] = useState(false);
  useEffect(() => {
    if (!account.isPending) setAccountSettled(true);
  }, [account.isPending]);

  const [validation, setValidation] = useState<Validation>({ token, over: false, payload: null });

  useEffect(() => {
    if (!token) {
      console.info("No token found, skipping validation");
      setValidation({ token: null, over: true, payload: null });
      return;
    }
    let current = true;
    setValidation((v) => ({ token, over: false, payload: v.payload }));
    void validateToken(token).then((outcome) => {
      if (!current) return;
      if (outcome.kind === "reply") {
        if (outcome.rejected) void navigateRef.current("/");
        setValidation({ token, over: true, payload: outcome.payload });
      } else {
        setValidation((v) => ({ token, over: true, payload: outcome.forget ? null : v.payload }));
      }
    });
    return () => {
      current = false;
    };
  }, [token]);

  const accountData = account.data as Record<string, unknown> | null | undefined;
  const status = sessionStatus({
    accountPending: account.isPending && !accountSettled,
    validationOver: validation.over && validation.token === token,
    account: accountData,
    validated: validation.payload,
  });

  const profile = useAuthUserGetUser({ enabled: status === "authenticated" });
  const profileData = status === "authenticated" ? (profile.data as SessionUser | undefined) : undefined;

  const session = useMemo(
    () => mergeSession(accountData, validation.payload, profileData),
    [accountData, validation.payload, profileData],
  );

  // Read when signing out, which must see the account session as it is at that moment.
  const accountNow = useRef(accountData);
  accountNow.current = accountData;
  const cache = useQueryClient();

  // Signing out ends every way this page is signed in: the sign-in token (memory and storage) and
  // the account session (at the account server, and the bearer kept for it), then empties the
  // result cache. Otherwise a reload or another window would come back signed in.
  const logOut = useCallback(async () => {
    const accountSession = hasUser(accountNow.current) || hasBearerToken();
    if (token) {
      console.info("Signing out: the sign-in token is forgotten");
      setToken(null);
      setValidation({ token: null, over: true, payload: null });
      try {
        localStorage.removeItem(JWT_KEY);
      } catch {
        // nothing stored to clear
      }
    }
    if (!token || accountSession) {
      try {
        await (await loadSessionClient()).signOut();
      } catch (error) {
        console.error("Sign-out at the account server failed:", error instanceof Error ? error.message : error);
      }
      forgetBearerToken();
    }
    cache.clear();
  }, [token, setToken, cache]);

  // However the session ends (here, in another window, at the account server), nothing fetched
  // for the signed-in user outlives it.
  const wasSignedIn = useRef(false);
  useEffect(() => {
    if (status === "authenticated") wasSignedIn.current = true;
    else if (status === "unauthenticated" && wasSignedIn.current) {
      wasSignedIn.current = false;
      cache.clear();
    }
  }, [status, cache]);

  const update = useCallback(
    async (user: SessionUser) => {
      utils.setData(authUserApi.getUser, undefined, user as User);
      await Promise.all([utils.invalidate(authUserApi.getUser), utils.invalidate(authUserApi.getBoxAdress)]);
    },
    [utils],
  );

  return useMemo(() => ({ session, status, logOut, update }), [session, status, logOut, update]);
}
