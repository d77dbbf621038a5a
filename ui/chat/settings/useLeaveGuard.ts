// Asks before a page with unsaved edits is left. The application routes with a plain
// `BrowserRouter`, which has no navigation blocker, so while the guard is on it holds the
// router's own navigator: every in-app move (links, the sidebar, `navigate` calls) passes through
// it and waits for the user's answer. Reloading or closing the window asks through the browser.

import { useCallback, useContext, useEffect, useRef, useState } from "react";
import { UNSAFE_NavigationContext, useLocation, type To } from "react-router";

export interface LeaveGuard {
  /** True while a move waits for the user's answer. */
  asking: boolean;
  /** Goes ahead with the held move. */
  leave: () => void;
  /** Drops the held move. */
  stay: () => void;
  /** Runs `action` (which leaves the page) at once when nothing is unsaved, else after the user agrees. */
  confirm: (action: () => void) => void;
  /** From now on the page may be left without asking (after it deleted its own subject, say). */
  release: () => void;
}

function pathnameOf(to: To): string | undefined {
  if (typeof to === "string") return new URL(to, "http://app.invalid").pathname;
  return to.pathname;
}

export function useLeaveGuard(unsaved: boolean): LeaveGuard {
  const { navigator } = useContext(UNSAFE_NavigationContext);
  const { pathname } = useLocation();
  const held = useRef<(() => void) | null>(null);
  const [asking, setAsking] = useState(false);
  const released = useRef(false);
  const on = unsaved && !released.current;

  useEffect(() => {
    if (!on) return;
    // The router's history methods are closures over its state; they never read `this`.
    // eslint-disable-next-line @typescript-eslint/unbound-method
    const { push, replace } = navigator;
    const hold =
      (move: typeof push) =>
      (...args: Parameters<typeof push>): void => {
        const target = pathnameOf(args[0]);
        if (released.current || target === undefined || target === pathname) return move(...args);
        held.current = () => move(...args);
        setAsking(true);
      };
    navigator.push = hold(push);
    navigator.replace = hold(replace);
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (released.current) return;
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => {
      navigator.push = push;
      navigator.replace = replace;
      window.removeEventListener("beforeunload", onBeforeUnload);
    };
  }, [on, navigator, pathname]);

  const leave = useCallback(() => {
    const move = held.current;
    held.current = null;
    setAsking(false);
    move?.();
  }, []);
  const stay = useCallback(() => {
    held.current = null;
    setAsking(false);
  }, []);
  const confirm = useCallback(
    (action: () => void) => {
      if (!on) return action();
      held.current = action;
      setAsking(true);
    },
    [on],
  );
  const release = useCallback(() => {
    released.current = true;
  }, []);

  return { asking, leave, stay, confirm, release };
}
