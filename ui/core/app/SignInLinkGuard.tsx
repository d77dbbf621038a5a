// Sign-in links are opened by whoever can make the system open an "orvanta://" address, a web page
// included. So no link changes the account before the account server has confirmed its token:
// a refused token is dropped with a toast, a token that could not be checked is kept aside with
// a toast that offers to check it again, and a confirmed token for another account than the
// signed-in one waits for the user's yes. A confirmed token for the signed-in account, or arriving
// while nobody is signed in, signs in at once.

import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { toast } from "@/core/shell/toast";
import { useDeepLink } from "@/core/session/DeepLinkProvider";
import type { SessionUser } from "@/core/session/session-record";
import { useContextSession } from "@/core/session/SessionProvider";
import { checkToken } from "@/core/session/useAuthSession";

// The question is asked rarely; its dialog loads when it is.
const SignInLinkConfirm = lazy(() => import("@/core/session/SignInLinkConfirm"));

/** The id of the toasts about a link: a newer one replaces the older. */
export const LINK_TOAST_ID = "sign-in-link";
export const LINK_REFUSED = "Il link di accesso non è valido";
export const LINK_UNCHECKED = "Impossibile verificare il link di accesso";

interface Offer {
  token: string;
  current: SessionUser;
  next: SessionUser;
}

type Outcome = Awaited<ReturnType<typeof checkToken>>;

/** What the account server's answer about a link's token means for the link. */
export type LinkVerdict =
  | { kind: "confirmed"; user: SessionUser & { id: string } }
  | { kind: "refused"; reason: string | null }
  | { kind: "unchecked"; reason: string };

function isUser(value: unknown): value is SessionUser {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function linkVerdict(outcome: Outcome): LinkVerdict {
  if (outcome.kind === "failed") {
    // A plain-text refusal (401/403, "expired", "Invalid token") is an answer; anything else is not.
    return outcome.forget ? { kind: "refused", reason: null } : { kind: "unchecked", reason: outcome.reason };
  }
  const user = outcome.payload?.user;
  if (!outcome.rejected && isUser(user) && typeof user.id === "string" && user.id !== "") {
    return { kind: "confirmed", user: user as SessionUser & { id: string } };
  }
  const error = outcome.payload?.error;
  return { kind: "refused", reason: typeof error === "string" && error !== "" ? error : null };
}

/** Placed below the session provider: every link token passes through here. */
export function SignInLinkGuard() {
  const { token, setToken, registerLinkGate, settleLink } = useDeepLink();
  const { session, status } = useContextSession();
  const [incoming, setIncoming] = useState<string | null>(null);
  const [offer, setOffer] = useState<Offer | null>(null);
  const latest = useRef({ token, user: session?.user, status });
  latest.current = { token, user: session?.user, status };

  useEffect(() => registerLinkGate(setIncoming), [registerLinkGate]);

  const decide = useCallback(
    (link: string) => {
      const { token: held, user, status: now } = latest.current;
      const signedIn = now === "authenticated" && typeof user?.id === "string";
      // The signed-in account is the one the held token names: right after a switch the session
      // record may still show the previous account.
      void Promise.all([checkToken(link), signedIn && held ? checkToken(held) : Promise.resolve(null)]).then(
        ([outcome, heldOutcome]) => {
          settleLink();
          const verdict = linkVerdict(outcome);
          if (verdict.kind === "refused") {
            console.warn("A sign-in link was refused by the account server and ignored");
            toast.error(LINK_REFUSED, {
              id: LINK_TOAST_ID,
              description: verdict.reason ?? "Il server degli account non ha accettato il link.",
            });
            return;
          }
          if (verdict.kind === "unchecked") {
            console.warn("A sign-in link could not be checked and was not applied");
            toast.error(LINK_UNCHECKED, {
              id: LINK_TOAST_ID,
              description: `Il server degli account non ha risposto (${verdict.reason}).`,
              duration: Infinity,
              action: { label: "Riprova", onClick: () => setIncoming(link) },
            });
            return;
          }
          toast.dismiss(LINK_TOAST_ID);
          const heldVerdict = heldOutcome ? linkVerdict(heldOutcome) : null;
          const current = heldVerdict?.kind === "confirmed" ? heldVerdict.user : signedIn ? user : undefined;
          if (!current?.id || verdict.user.id === current.id) setToken(link);
          else setOffer({ token: link, current, next: verdict.user });
        },
      );
    },
    [setToken, settleLink],
  );

  // Decided once the session has settled, so a link at start-up meets the user signed in before it.
  useEffect(() => {
    if (incoming === null || status === "loading") return;
    setIncoming(null);
    if (incoming === latest.current.token) return settleLink();
    decide(incoming);
  }, [incoming, status, decide, settleLink]);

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
