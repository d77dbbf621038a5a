import { useMemo, useState, type ReactNode } from "react";
import { BrowserRouter } from "react-router";
import { initialBoxAddress } from "@/core/config";
import { BoxAddressProvider } from "@/core/box/BoxAddressContext";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import { ActiveGenerationProvider } from "@/core/generation/ActiveGenerationProvider";
import { DeepLinkProvider } from "@/core/session/DeepLinkProvider";
import { SessionProvider, useContextSession } from "@/core/session/SessionProvider";
import { SignInLinkGuard } from "./SignInLinkGuard";
import { useAuthSession } from "@/core/session/useAuthSession";

/**
 * Owns the box address state and composes the app-wide providers, outside in:
 * router, deep-link token, call client, session, active generation, box address.
 */
export function RootProvider({ children }: { children: ReactNode }) {
  const [boxAddress, setBoxAddress] = useState(() => initialBoxAddress());
  const boxState = useMemo(() => ({ boxAddress, setBoxAddress }), [boxAddress]);
  return (
    <BrowserRouter>
      <DeepLinkProvider>
        <CallClientProvider boxAddress={boxAddress}>
          <SessionProvider useSession={useAuthSession}>
            {/* Sign-in links that would change the signed-in account ask first. */}
            <SignInLinkGuard />
            <ActiveGenerationProvider>
              {/* Reads the session the provider above holds: the sign-in token is validated once. */}
              <BoxAddressProvider value={boxState} useSession={useContextSession}>
                {children}
              </BoxAddressProvider>
            </ActiveGenerationProvider>
          </SessionProvider>
        </CallClientProvider>
      </DeepLinkProvider>
    </BrowserRouter>
  );
}
