import { createContext, useContext, type ReactNode } from "react";

export interface BoxAddressState {
  boxAddress: string;
  setBoxAddress: (address: string) => void;
}

const BoxAddressContext = createContext<BoxAddressState | null>(null);

export function BoxAddressProvider({ value, children }: { value: BoxAddressState; children: ReactNode }) {
  return <BoxAddressContext.Provider value={value}>{children}</BoxAddressContext.Provider>;
}

export function useBoxAddress(): BoxAddressState {
  const state = useContext(BoxAddressContext);
  if (!state) throw new Error("useBoxAddress must be used inside BoxAddressProvider");
  return state;
}
