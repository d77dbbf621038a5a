// Sign-in links are opened by whoever can make the system open an "orvanta://" address, a web page
// included. A link for the user already signed in, or arriving while nobody is, signs in at once;
// a link that would put another account in place of the signed-in one waits for the user's yes.
// Only an account the account server confirms is asked about.

import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { useDeepLink } from "./DeepLinkProvider";
import type { SessionUser } from "./session-record";
import { useContextSession } from "./SessionProvider";
import { checkToken } from "./useAuthSession";

// The question is asked rarely; its dialog loads when it is.
const SignInLinkConfirm = lazy(() => import("./SignInLinkConfirm"));

interface Offer {
  token: string;
  current: SessionUser;
  next: SessionUser;
}

function isUser(value: unknown): value is SessionUser {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function userOf(outcome: Awaited<ReturnType<typeof checkToken>>): unknown {
  return outcome.kind === "reply" && outcome.payload ? outcome.payload.user : undefined;
}

/** Placed below the session provider: every link token passes through here. */
export function SignInLinkGuard() {
  const { token, setToken, registerLinkGate, settleLink } = useDeepLink();
  const { session, status } = useContextSession();
  const [incoming, setIncoming] = useState<string | null>(null);
  const [offer, setOffer] = useState<Offer | null>(null);
  const latest = useRef({ token, user: session?.user });
  latest.current = { token, user: session?.user };

  useEffect(() => registerLinkGate(setIncoming), [registerLinkGate]);

  // Decided once the session has settled, so a link at start-up meets the user signed in before it.
  useEffect(() => {
    if (incoming === null || status === "loading") return;
    const link = incoming;
    setIncoming(null);
    const { token: held, user } = latest.current;
    if (link === held) return settleLink();
    if (status !== "authenticated" || !user?.id) {
      setToken(link);
      return settleLink();
    }
    // The signed-in account is the one the held token names: right after a switch the session
    // record may still show the previous account.
    void Promise.all([checkToken(link), held ? checkToken(held) : Promise.resolve(null)]).then(
      ([outcome, heldOutcome]) => {
        const next = userOf(outcome);
        const heldUser = heldOutcome ? userOf(heldOutcome) : undefined;
        const current = isUser(heldUser) && typeof heldUser.id === "string" ? heldUser : user;
        // A token the account server does not confirm names no account to ask about: it takes its
        // usual way, and its refusal sends the interface to "/".
        if (!isUser(next) || typeof next.id !== "string" || next.id === current.id) {
          setToken(link);
        } else {
          setOffer({ token: link, current, next });
        }
        settleLink();
      },
    );
  }, [incoming, status, setToken, settleLink]);

  const accept = () => {
    if (offer) setToken(offer.token);
    setOffer(null);
  };

  return offer ? (
    <Suspense fallback={null}>
      <SignInLinkConfirm current={offer.current} next={offer.next} onAccept={accept} onCancel={() => setOffer(null)} />
    </Suspense>
  ) : null;
}
