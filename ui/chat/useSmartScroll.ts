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

    // Content grows by mutations (a streamed reply) and by layout alone (a font that arrives, a
    // block that opens, the input below growing and leaving the list shorter); both are followed.
    let pending = 0;
    const follow = () => {
      if (pending !== 0) return;
      // One look per frame however many changes a render made.
      pending = requestAnimationFrame(() => {
        pending = 0;
        if (following.current && el.scrollHeight - el.scrollTop - el.clientHeight > 1) {
          el.scrollTop = el.scrollHeight;
          lastTop.current = el.scrollTop;
        }
      });
    };
    const resize = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(follow);
    resize?.observe(el);
    for (const child of el.children) resize?.observe(child);
    const observer = new MutationObserver((records) => {
      for (const record of records) {
        if (record.target !== el) continue;
        for (const node of record.addedNodes) if (node instanceof Element) resize?.observe(node);
        for (const node of record.removedNodes) if (node instanceof Element) resize?.unobserve(node);
      }
      follow();
    });
    observer.observe(el, { childList: true, subtree: true, characterData: true });
    return () => {
      el.removeEventListener("scroll", onScroll);
      observer.disconnect();
      resize?.disconnect();
      cancelAnimationFrame(pending);
    };
  }, []);

  return { containerRef, atBottom, scrollToBottom };
}
