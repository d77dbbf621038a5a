// How the two sources of identity (the account session and the validated sign-in token) and the
// user's profile make one session record, and which status the session gate sees.

import type { Session, SessionStatus, SessionUser } from "./session-record";

/** What the account server's token validation answered: a `user` when valid, an `error` when not. */
export type ValidatedPayload = { user?: unknown; error?: unknown; [member: string]: unknown };

/** What the session client's get-session returned: `session` and `user`, or nothing. */
export type AccountSession = { session?: unknown; user?: unknown; [member: string]: unknown };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function hasUser(source: { user?: unknown } | null | undefined): boolean {
  return isRecord(source?.user);
}

export interface StatusInputs {
  /** The session client has not yet settled its first fetch of the account session. */
  accountPending: boolean;
  /** The validation of the current token (or its absence) has finished. */
  validationOver: boolean;
  account: AccountSession | null | undefined;
  validated: ValidatedPayload | null | undefined;
}

export function sessionStatus({ accountPending, validationOver, account, validated }: StatusInputs): SessionStatus {
  // A validated sign-in token is enough on its own, whatever else is still pending.
  if (hasUser(validated)) return "authenticated";
  if (accountPending || !validationOver) return "loading";
  return hasUser(account) ? "authenticated" : "unauthenticated";
}

/**
 * The account session's members overlaid by the validated payload's, with `user` the member-by-member
 * merge of the account session's user, the validated user and the profile (later ones win).
 */
export function mergeSession(
  account: AccountSession | null | undefined,
  validated: ValidatedPayload | null | undefined,
  profile: SessionUser | null | undefined,
): Session {
  const { user: accountUser, ...accountRest } = account ?? {};
  const { user: validatedUser, ...validatedRest } = validated ?? {};
  return {
    ...accountRest,
    ...validatedRest,
    user: {
      ...(isRecord(accountUser) ? accountUser : {}),
      ...(isRecord(validatedUser) ? validatedUser : {}),
      ...(isRecord(profile) ? profile : {}),
    },
  };
}
