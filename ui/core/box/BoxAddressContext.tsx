// The box address every provider and screen reads: the state kept by `RootProvider`, chosen again
// from storage and the user's profile whenever the session changes, and stored on every change
// made through `setBoxAddress`.

import { createContext, useCallback, useContext, useEffect, useMemo, type ReactNode } from "react";
import { BOX_ADDRESS_KEY } from "@/core/config";
import type { Session } from "@/core/session/session-record";

export interface BoxAddressState {
  boxAddress: string;
  setBoxAddress: (address: string) => void;
}

const BoxAddressContext = createContext<BoxAddressState | null>(null);

export function readStoredBoxAddress(): string | null {
  try {
    return localStorage.getItem(BOX_ADDRESS_KEY);
  } catch {
    return null;
  }
}

export function writeStoredBoxAddress(address: string): void {
  try {
    localStorage.setItem(BOX_ADDRESS_KEY, address);
  } catch {
    // No storage: the address holds for this run only.
  }
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/**
 * The address to use: the stored text, else the profile's `boxAdress`, else the company's; null
 * keeps the current one. The stored text always wins, so the profile only serves a machine that
 * has never stored an address.
 */
export function chooseBoxAddress(stored: string | null, user: Session["user"] | undefined): string | null {
  const company = user?.company as { boxAdress?: unknown } | null | undefined;
  return nonEmptyText(stored) ?? nonEmptyText(user?.boxAdress) ?? nonEmptyText(company?.boxAdress);
}

/** The session the address is chosen from; the shared `useContextSession` in the application. */
export type BoxAddressSessionSource = () => { session: Session | null };

const useNoSession: BoxAddressSessionSource = () => ({ session: null });

export interface BoxAddressProviderProps {
  /** The box address state of `RootProvider` and its setter. */
  value: BoxAddressState;
  /** Called once per render as a hook; pass a module-level function, never an inline one. */
  useSession?: BoxAddressSessionSource;
  children: ReactNode;
}

export function BoxAddressProvider({ value, useSession = useNoSession, children }: BoxAddressProviderProps) {
  const { boxAddress, setBoxAddress: setState } = value;
  const { session } = useSession();

  useEffect(() => {
    const chosen = chooseBoxAddress(readStoredBoxAddress(), session?.user);
    if (chosen !== null) setState(chosen);
  }, [session, setState]);

  const setBoxAddress = useCallback(
    (address: string) => {
      setState(address);
      writeStoredBoxAddress(address);
    },
    [setState],
  );

  const state = useMemo<BoxAddressState>(() => ({ boxAddress, setBoxAddress }), [boxAddress, setBoxAddress]);
  return <BoxAddressContext.Provider value={state}>{children}</BoxAddressContext.Provider>;
}

export function useBoxAddress(): BoxAddressState {
  const state = useContext(BoxAddressContext);
  if (!state) throw new Error("useBoxAddress must be used within a BoxAddressProvider");
  return state;
}
