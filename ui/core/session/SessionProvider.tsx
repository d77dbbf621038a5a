import { createContext, useContext, useMemo, type ReactNode } from "react";
import type { ContextSession, SessionRecord } from "./session-record";

const signedOut: ContextSession = { session: null, status: "unauthenticated", logOut: () => undefined };

const SessionContext = createContext<ContextSession>(signedOut);

/** The session accessor the provider reads; `useAuthSession` in the application. */
export type SessionSource = () => Pick<SessionRecord, "session" | "status" | "logOut">;

/** Until a session accessor is given, nobody is signed in. */
const useNoSession: SessionSource = () => signedOut as Pick<SessionRecord, "session" | "status" | "logOut">;

export interface SessionProviderProps {
  /** Called once per render as a hook; pass a module-level function, never an inline one. */
  useSession?: SessionSource;
  children: ReactNode;
}

/** Reads the session once and hands `session`, `status` and `logOut` to every view below. */
export function SessionProvider({ useSession = useNoSession, children }: SessionProviderProps) {
  const { session, status, logOut } = useSession();
  const value = useMemo<ContextSession>(() => ({ session, status, logOut }), [session, status, logOut]);
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}

/** The shared session; outside a provider no session, "unauthenticated" and a `logOut` that does nothing. */
export function useContextSession(): ContextSession {
  return useContext(SessionContext);
}
