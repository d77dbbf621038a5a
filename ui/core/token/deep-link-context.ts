// The sign-in token as the rest of the interface reads it. `DeepLinkProvider` fills this context;
// outside it there is no token and storing one does nothing.

import { createContext } from "react";

export interface DeepLinkState {
  /** The sign-in token, or null. */
  token: string | null;
  /** Stores a new token, or clears it with null. */
  setToken: (token: string | null) => void;
  /**
   * Hands every token that arrives by link to `gate` instead of storing it; the gate decides
   * (and stores it itself). Returns the undo. Without a gate, link tokens are stored at once.
   */
  registerLinkGate: (gate: (token: string) => void) => () => void;
  /** A link token is with the gate, not yet decided on: a signed-out view should wait for it. */
  linkWaiting: boolean;
  /** The gate has decided on the token it was handed (stored it, or not). */
  settleLink: () => void;
}

export const DeepLinkContext = createContext<DeepLinkState>({
  token: null,
  setToken: () => undefined,
  registerLinkGate: () => () => undefined,
  linkWaiting: false,
  settleLink: () => undefined,
});
