// The box address as the chat, attachment, editor and document-template screens read it: the
// stored text, overtaken by the address the account server remembers for the user
// (`auth.user.getBoxAdress`), which is then stored. Independent of `RootProvider`'s state.

import { useCallback, useEffect, useRef, useState } from "react";
import { useAuthUserGetBoxAdress } from "@/core/api/procedures/auth-user";
import { readStoredBoxAddress, writeStoredBoxAddress, type BoxAddressState } from "./BoxAddressContext";

export function useBoxAddress(): BoxAddressState {
  const [boxAddress, setAddress] = useState("");
  const current = useRef("");
  const remembered = useAuthUserGetBoxAdress();
  const { status, fetchStatus, data } = remembered;

  // On every change of the query's state: the stored text, then the remembered address once known.
  useEffect(() => {
    const stored = readStoredBoxAddress();
    let next = stored !== null && stored !== "" ? stored : current.current;
    if (status === "success" && fetchStatus === "idle" && typeof data === "string" && data !== "" && data !== next) {
      next = data;
      writeStoredBoxAddress(data);
    }
    current.current = next;
    setAddress(next);
  }, [status, fetchStatus, data]);

  const setBoxAddress = useCallback((address: string) => {
    current.current = address;
    setAddress(address);
    writeStoredBoxAddress(address);
  }, []);

  return { boxAddress, setBoxAddress };
}
