// The session record: who the user is, merged from the account session, the validated sign-in
// token and `auth.user.getUser`, with the status the session gate decides on.

import type { User } from "@/core/api/procedures/records";

export type SessionStatus = "loading" | "authenticated" | "unauthenticated";

/** The merged user; empty (no members) when nothing is known. */
export type SessionUser = Partial<User> & Record<string, unknown>;

/** The account session's members, overlaid by the validated payload's, with the merged `user`. */
export interface Session {
  user: SessionUser;
  [member: string]: unknown;
}

/** What `useAuthSession` returns. */
export interface SessionRecord {
  /** Never null: without any source, `{ user: {} }`. */
  session: Session;
  status: SessionStatus;
  logOut: () => void | Promise<void>;
  /** Writes the user as the cached `auth.user.getUser`, then refreshes it and `auth.user.getBoxAdress`. */
  update: (user: SessionUser) => void | Promise<void>;
}

/** What `useContextSession` shares: no session outside a `SessionProvider`. */
export interface ContextSession {
  session: Session | null;
  status: SessionStatus;
  logOut: () => void | Promise<void>;
}
