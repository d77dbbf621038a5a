// Stick-to-bottom scrolling of the message list: it follows new content while it is at the bottom
// and stays where the user put it otherwise.

import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

/** How far from the end the list still counts as at the bottom, in pixels. */
export const AT_BOTTOM_SLACK = 10;

export function isAtBottom(el: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight <= AT_BOTTOM_SLACK;
}

export interface SmartScroll {
  containerRef: RefObject<HTMLDivElement | null>;
  atBottom: boolean;
  scrollToBottom: () => void;
}

export function useSmartScroll(): SmartScroll {
  const containerRef = useRef<HTMLDivElement | null>(null);
  const [atBottom, setAtBottom] = useState(true);
  // Read by the observer without re-subscribing on every change.
  const following = useRef(true);
  const lastTop = useRef(0);

  const scrollToBottom = useCallback(() => {
    const el = containerRef.current;
    if (!el) return;
    el.scrollTop = el.scrollHeight;
    lastTop.current = el.scrollTop;
    following.current = true;
    setAtBottom(true);
  }, []);

  useEffect(() => {
    const el = containerRef.current;
    if (!el) return;
    el.scrollTop = el.scrollHeight;
    lastTop.current = el.scrollTop;
    const onScroll = () => {
      // Content that grew between a scroll to the end and its event leaves the list short of the
      // end without anyone scrolling up: only a move up lets go of the end.
      const movedUp = el.scrollTop < lastTop.current - 1;
      lastTop.current = el.scrollTop;
      const now = isAtBottom(el) || (following.current && !movedUp);
      following.current = now;
      setAtBottom(now);
    };
    el.addEventListener("scroll", onScroll, { passive: true });

    let height = el.scrollHeight;
    let pending = 0;
    const observer = new MutationObserver(() => {
      if (pending !== 0) return;
      // One look per frame however many mutations a render made.
      pending = requestAnimationFrame(() => {
        pending = 0;
        const next = el.scrollHeight;
        if (next === height) return;
        height = next;
        if (following.current) {
          el.scrollTop = next;
          lastTop.current = el.scrollTop;
        }
      });
    });
    observer.observe(el, { childList: true, subtree: true, characterData: true });
    return () => {
      el.removeEventListener("scroll", onScroll);
      observer.disconnect();
      cancelAnimationFrame(pending);
    };
  }, []);

  return { containerRef, atBottom, scrollToBottom };
}
