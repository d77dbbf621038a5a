// The application's session client, loaded on first use: better-auth and its extensions are a
// good part of the interface's script and nothing on the first screen needs them before the
// account session is asked for. `useAccountSession` reads the client's session store, and reads
// "loading" until the client is there.

import { useCallback, useSyncExternalStore } from "react";
import { endpoints } from "@/core/config";
import { setOneTimeTokenSource } from "@/core/api/one-time-token";
import type { SessionClient } from "./session-client";

/** What the account session store holds; only these two are read. */
export interface AccountSessionState {
  data: unknown;
  isPending: boolean;
}

interface AccountSessionStore {
  get(): AccountSessionState;
  listen(listener: () => void): () => void;
}

const LOADING: AccountSessionState = { data: null, isPending: true };

let sessionClient: SessionClient | null = null;
let loading: Promise<SessionClient> | null = null;
const clientListeners = new Set<() => void>();

function putSessionClient(next: SessionClient | null): void {
  sessionClient = next;
  for (const listener of clientListeners) listener();
}

/** The application's session client, made on first use for the configured account server. */
export function loadSessionClient(): Promise<SessionClient> {
  if (sessionClient) return Promise.resolve(sessionClient);
  loading ??= import("./session-client").then(
    (module) => {
      loading = null;
      if (!sessionClient) putSessionClient(module.createSessionClient(endpoints.authApiUrl));
      return sessionClient!;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** Puts another session client in place (a test's account server); returns the undo. */
export function setSessionClient(next: SessionClient): () => void {
  const previous = sessionClient;
  putSessionClient(next);
  return () => putSessionClient(previous);
}

function subscribeClient(listener: () => void): () => void {
  clientListeners.add(listener);
  if (!sessionClient) {
    loadSessionClient().catch((error: unknown) => {
      console.error("Loading the session client failed:", error instanceof Error ? error.message : error);
    });
  }
  return () => {
    clientListeners.delete(listener);
  };
}

function storeOf(client: SessionClient): AccountSessionStore {
  return client.$store.atoms.session as unknown as AccountSessionStore;
}

/** The account session as the session client knows it; pending while the client loads. */
export function useAccountSession(): AccountSessionState {
  const client = useSyncExternalStore(subscribeClient, () => sessionClient);
  const subscribe = useCallback(
    (onChange: () => void) => (client ? storeOf(client).listen(onChange) : () => {}),
    [client],
  );
  return useSyncExternalStore(subscribe, () => (client ? storeOf(client).get() : LOADING));
}

// Requests without a sign-in token authenticate with one-time tokens issued to this session.
setOneTimeTokenSource(async () => {
  const [module, client] = await Promise.all([import("./session-client"), loadSessionClient()]);
  return module.generateOneTimeToken(client);
});
