import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BATCH_FALLBACK_MS, subscribeBatched } from "./useDocumentAttachmentStatus";

function source() {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  return {
    on: (event: string, handler: (payload: unknown) => void) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
    },
    off: (event: string, handler: (payload: unknown) => void) => handlers.get(event)?.delete(handler),
    emit: (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload)),
    count: (event: string) => handlers.get(event)?.size ?? 0,
  };
}

describe("task updates handled a frame at a time", () => {
  beforeEach(() =>
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] }),
  );
  afterEach(() => vi.useRealTimers());

  it("gathers a burst into one batch at the next frame, in arrival order, and the next burst into another", () => {
    const s = source();
    const batches: unknown[][] = [];
    subscribeBatched(s, "task_update", (b) => batches.push(b));
    for (let i = 0; i < 1000; i++) s.emit("task_update", i);
    expect(batches).toEqual([]);
    vi.advanceTimersToNextFrame();
    expect(batches).toHaveLength(1);
    expect(batches[0]).toHaveLength(1000);
    expect(batches[0]![999]).toBe(999);
    s.emit("task_update", "later");
    vi.advanceTimersToNextFrame();
    expect(batches).toEqual([expect.any(Array), ["later"]]);
  });

  it("without frames (a hidden page) still delivers after the fallback wait; unsubscribing drops what is pending", () => {
    const s = source();
    const batches: unknown[][] = [];
    const stop = subscribeBatched(s, "task_update", (b) => batches.push(b));
    s.emit("task_update", "a");
    vi.advanceTimersByTime(BATCH_FALLBACK_MS);
    expect(batches.flat()).toContain("a");
    s.emit("task_update", "b");
    stop();
    vi.advanceTimersByTime(BATCH_FALLBACK_MS * 2);
    expect(batches.flat()).not.toContain("b");
    expect(s.count("task_update")).toBe(0);
  });
});
