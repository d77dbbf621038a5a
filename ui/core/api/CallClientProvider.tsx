import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { useContext, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { DeepLinkContext } from "@/core/token/deep-link-context";
import { createCallCache } from "./cache";
import type { CallClient } from "./call-client";
import { createLazyCallClient } from "./lazy-call-client";
import { CallClientContext, type CallClientContextValue } from "./call-context";

interface Built {
  client: CallClient;
  boxAddress: string;
  token: string | null;
  generation: number;
}

export interface CallClientProviderProps {
  boxAddress: string;
  children: ReactNode;
  /** The result cache; one is made for the provider's life when none is given. */
  cache?: QueryClient;
  /** Builds the call client; `createCallClient` (loaded on demand) unless a test needs another account server. */
  createClient?: (token: string | null, boxAddress: string) => CallClient;
}

/**
 * Owns the result cache and the call client. A new box address (non-empty) or sign-in token marks
 * every cached query stale, empties the cache and puts a new client in place; the cache object
 * stays the same and every shown view fetches again through the new client.
 */
export function CallClientProvider({
  boxAddress,
  children,
  cache: givenCache,
  createClient = createLazyCallClient,
}: CallClientProviderProps) {
  const { token } = useContext(DeepLinkContext);
  const [cache] = useState(() => givenCache ?? createCallCache());
  const [built, setBuilt] = useState<Built>(() => ({
    client: createClient(token, boxAddress),
    boxAddress,
    token,
    generation: 0,
  }));
  // Read at call time, so a fetch armed by a view before it saw the rebuild still goes to the new box.
  const current = useRef(built.client);

  // Before paint: nothing from the old box is drawn once the address has changed.
  // While the address is empty the last one stays in use, but a new token still takes effect at
  // once: the account server's calls need no box, and nothing cached for the previous user may
  // outlive the change.
  useLayoutEffect(() => {
    const address = boxAddress === "" ? built.boxAddress : boxAddress;
    if (built.boxAddress === address && built.token === token) return;
    const client = createClient(token, address);
    current.current = client;
    void cache.invalidateQueries({ refetchType: "none" });
    cache.clear();
    setBuilt({ client, boxAddress: address, token, generation: built.generation + 1 });
  }, [boxAddress, token, built, cache, createClient]);

  const delegate = useMemo<CallClient>(
    () => ({
      query: (path, input) => current.current.query(path, input),
      mutation: (path, input) => current.current.mutation(path, input),
    }),
    [],
  );
  // A new value per rebuild renders every accessor again, so each finds its emptied entry.
  const value = useMemo<CallClientContextValue>(
    () => ({ client: delegate, generation: built.generation }),
    [delegate, built.generation],
  );

  return (
    <QueryClientProvider client={cache}>
      <CallClientContext.Provider value={value}>{children}</CallClientContext.Provider>
    </QueryClientProvider>
  );
}
