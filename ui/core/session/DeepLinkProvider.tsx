// Receives the sign-in token: from local storage (`jwt`, kept as a JSON string literal), from the
// "orvanta://" links the host hands over (`deep-link`, `deep-link-new-url`, and the link the
// application was started with), and from whoever calls `setToken` (the sign-in screen's form,
// signing out). Console lines never carry the token or a link's query.

import { useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke, listen, type HostEvent } from "@/core/host";
import { DeepLinkContext, type DeepLinkState } from "@/core/token/deep-link-context";

export const JWT_KEY = "jwt";

function storedText(): string | null {
  try {
    return localStorage.getItem(JWT_KEY);
  } catch {
    return null;
  }
}

/** The token held under `jwt`: the text between the double quotes of its stored form, or null. */
export function readStoredToken(): string | null {
  const text = storedText();
  if (text === null || text.length < 2 || !text.startsWith('"') || !text.endsWith('"')) return null;
  const token = text.slice(1, -1);
  return token === "" ? null : token;
}

/** Stores the token JSON-encoded, or removes the key for null. */
export function writeStoredToken(token: string | null): void {
  try {
    if (token === null) localStorage.removeItem(JWT_KEY);
    else localStorage.setItem(JWT_KEY, JSON.stringify(token));
  } catch {
    // No storage: the token lives in memory until the page goes.
  }
}

/** A link as it may be logged: up to, not including, its query or fragment. */
export function withoutQuery(link: string): string {
  const end = link.search(/[?#]/);
  return end === -1 ? link : link.slice(0, end);
}

// A parser's message may quote the text it refused; the text is cut out of it.
function describeParseFailure(error: unknown, link: string): string {
  const name = error instanceof Error ? error.name : "Error";
  const message = error instanceof Error ? error.message : String(error);
  return `${name}: ${link === "" ? message : message.split(link).join("(link)")}`;
}

/** The `token` query parameter of a deep link, or null (with the console line that says why). */
export function tokenFromDeepLink(link: string): string | null {
  let url: URL;
  try {
    url = new URL(link);
  } catch (error) {
    console.error("Error parsing deep link URL:", describeParseFailure(error, link));
    return null;
  }
  const token = url.searchParams.get("token");
  if (token === null) {
    console.warn("No token found in deep link URL");
    return null;
  }
  console.info("Sign-in token received from", withoutQuery(link));
  return token;
}

// The host keeps the launch link for its whole life. It is applied once per process: the mark
// lives in session storage, which a reload of the page keeps and a new process starts without,
// so reloading never signs in again with it (over a newer sign-in, or after signing out). The
// page's own flag covers a web view without session storage.
let initialLink: Promise<string | null> | null = null;
let initialLinkApplied = false;

/** The session-storage key that marks the launch link as applied. */
export const LAUNCH_LINK_APPLIED_KEY = "orvanta.launchLinkApplied";

function launchLinkApplied(): boolean {
  if (initialLinkApplied) return true;
  try {
    return sessionStorage.getItem(LAUNCH_LINK_APPLIED_KEY) !== null;
  } catch {
    return false;
  }
}

function markLaunchLinkApplied(): void {
  initialLinkApplied = true;
  try {
    sessionStorage.setItem(LAUNCH_LINK_APPLIED_KEY, "1");
  } catch {
    // No session storage: the page's flag still holds until the page goes.
  }
}

/** Lets a test ask for the launch link again, as a fresh page would (of the same process). */
export function forgetInitialLink(): void {
  initialLink = null;
  initialLinkApplied = false;
}

function launchLink(): Promise<string | null> {
  // Outside the desktop host the command rejects: there is no launch link then.
  initialLink ??= invoke<unknown>("get_initial_deep_link").then(
    (link) => (typeof link === "string" ? link : null),
    () => null,
  );
  return initialLink;
}

export function DeepLinkProvider({ children }: { children: ReactNode }) {
  const [token, setTokenState] = useState<string | null>(readStoredToken);
  const gate = useRef<((token: string) => void) | null>(null);
  const [linkWaiting, setLinkWaiting] = useState(false);
  const settleLink = useCallback(() => setLinkWaiting(false), []);

  const registerLinkGate = useCallback((next: (token: string) => void) => {
    gate.current = next;
    return () => {
      if (gate.current === next) gate.current = null;
    };
  }, []);

  const setToken = useCallback((next: string | null) => {
    const value = next === "" ? null : next;
    writeStoredToken(value);
    setTokenState(value);
  }, []);

  // Repair: the stored form is rewritten JSON-encoded.
  useEffect(() => {
    const stored = readStoredToken();
    if (stored !== null) setToken(stored);
  }, [setToken]);

  // Signing out in another window of this profile removes the stored token: this window follows.
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key !== null && event.key !== JWT_KEY) return;
      if (readStoredToken() === null) setTokenState(null);
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);

  useEffect(() => {
    let active = true;
    const stops: (() => void)[] = [];
    const handle = (link: string) => {
      const received = tokenFromDeepLink(link);
      if (!active || received === null) return;
      if (gate.current) {
        setLinkWaiting(true);
        gate.current(received);
      } else setToken(received);
    };
    const subscribe = <T,>(event: string, handler: (e: HostEvent<T>) => void) => {
      listen<T>(event, handler).then(
        (stop) => (active ? stops.push(stop) : stop()),
        () => undefined, // not inside the desktop host: no links arrive
      );
    };
    subscribe<unknown>("deep-link-new-url", ({ payload }) => {
      if (Array.isArray(payload) && payload.length > 0 && typeof payload[0] === "string") handle(payload[0]);
    });
    subscribe<unknown>("deep-link", ({ payload }) => {
      if (typeof payload === "string") handle(payload);
    });
    void launchLink().then((link) => {
      if (!active || link === null || launchLinkApplied()) return;
      markLaunchLinkApplied();
      handle(link);
    });
    return () => {
      active = false;
      stops.splice(0).forEach((stop) => stop());
    };
  }, [setToken]);

  const value = useMemo<DeepLinkState>(
    () => ({ token, setToken, registerLinkGate, linkWaiting, settleLink }),
    [token, setToken, registerLinkGate, linkWaiting, settleLink],
  );
  return <DeepLinkContext.Provider value={value}>{children}</DeepLinkContext.Provider>;
}

/** The sign-in token and its setter; outside a provider no token and a setter that does nothing. */
export function useDeepLink(): DeepLinkState {
  return useContext(DeepLinkContext);
}
