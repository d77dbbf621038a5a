import { createContext, useContext } from "react";
import type { CallClient } from "./call-client";

export interface CallClientContextValue {
  /** Always sends through the newest client, even from a fetch armed before a rebuild. */
  client: CallClient;
  /** Counts rebuilds, so that every accessor renders again after one. */
  generation: number;
}

export const CallClientContext = createContext<CallClientContextValue | null>(null);

/** The call client of the nearest `CallClientProvider`. */
export function useCallClient(): CallClient {
  const value = useContext(CallClientContext);
  if (!value) throw new Error("useCallClient must be used inside CallClientProvider");
  return value.client;
}
