import { focusManager, MutationObserver, onlineManager, QueryObserver, type QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCallCache } from "./cache";

let cache: QueryClient;
let attempts: number[];
const start = new Date("2025-01-01T00:00:00Z").getTime();

function failingWith(status?: number) {
  return () => {
    attempts.push(Date.now() - start);
    const error = Object.assign(
      new Error("failed"),
      status === undefined ? {} : { data: { code: "X", httpStatus: status } },
    );
    return Promise.reject(error);
  };
}

function counting(value = "v") {
  return () => {
    attempts.push(Date.now() - start);
    return Promise.resolve(value);
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(start);
  cache = createCallCache();
  // As the provider does: the cache follows focus and network from now on.
  cache.mount();
  attempts = [];
});

afterEach(() => {
  cache.unmount();
  cache.clear();
  focusManager.setFocused(undefined);
  onlineManager.setOnline(true);
  vi.useRealTimers();
});

describe("retries", () => {
  it.each([
    ["a failure without status", undefined, [0, 1000, 3000, 7000]],
    ["HTTP 500", 500, [0, 1000, 3000, 7000]],
    ["HTTP 401", 401, [0]],
    ["HTTP 404", 404, [0]],
  ])("a query failing with %s is tried at %j ms", async (_name, status, expected) => {
    const settled = cache.fetchQuery({ queryKey: ["q"], queryFn: failingWith(status) }).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(60_000);

    await expect(settled).resolves.toBeInstanceOf(Error);
    expect(attempts).toEqual(expected);
  });

  it("takes the status of the whole reply when the failed item has none", async () => {
    const queryFn = () => {
      attempts.push(Date.now() - start);
      return Promise.reject(Object.assign(new Error("Unauthorized"), { meta: { response: { status: 401 } } }));
    };
    const settled = cache.fetchQuery({ queryKey: ["q"], queryFn }).catch(() => undefined);
    await vi.advanceTimersByTimeAsync(60_000);
    await settled;

    expect(attempts).toEqual([0]);
  });

  it("tries a failing mutation twice, 1 s apart", async () => {
    const observer = new MutationObserver(cache, { mutationFn: failingWith(500) });
    const settled = observer.mutate().catch(() => undefined);
    await vi.advanceTimersByTimeAsync(10_000);
    await settled;

    expect(attempts).toEqual([0, 1000]);
  });

  it.each([
    ["the window is hidden", () => focusManager.setFocused(false), () => focusManager.setFocused(true)],
    ["the network is absent", () => onlineManager.setOnline(false), () => onlineManager.setOnline(true)],
  ])("a retry waits while %s and goes on when it returns", async (_name, leave, come_back) => {
    const settled = cache.fetchQuery({ queryKey: ["q"], queryFn: failingWith(500) }).catch(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    leave();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(attempts).toEqual([0]);

    come_back();
    await vi.advanceTimersByTimeAsync(60_000);
    await settled;
    expect(attempts).toEqual([0, 120_000, 122_000, 126_000]);
  });
});

describe("freshness", () => {
  it("serves a result for 5 minutes without a request, then fetches again", async () => {
    const read = () => cache.fetchQuery({ queryKey: ["q"], queryFn: counting() });
    await read();
    await vi.advanceTimersByTimeAsync(299_000);
    await read();
    expect(attempts).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(2_000);
    await read();
    expect(attempts).toHaveLength(2);
  });

  it("drops a result 10 minutes after its last user went away", async () => {
    const observer = new QueryObserver(cache, { queryKey: ["q"], queryFn: counting() });
    const unsubscribe = observer.subscribe(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(cache.getQueryData(["q"])).toBe("v");

    unsubscribe();
    await vi.advanceTimersByTimeAsync(599_000);
    expect(cache.getQueryData(["q"])).toBe("v");
    await vi.advanceTimersByTimeAsync(2_000);
    expect(cache.getQueryCache().find({ queryKey: ["q"] })).toBeUndefined();
  });

  it.each([
    ["the window regains focus", () => focusManager.setFocused(false), () => focusManager.setFocused(true)],
    // A desktop window gets the focus back without having been hidden.
    ["the window gets a focus event", () => undefined, () => window.dispatchEvent(new Event("focus"))],
    [
      "the page becomes visible",
      () => undefined,
      () => document.dispatchEvent(new Event("visibilitychange", { bubbles: true })),
    ],
    ["the network returns", () => onlineManager.setOnline(false), () => onlineManager.setOnline(true)],
  ])("a shown result is fetched again when %s, once it is no longer fresh", async (_name, leave, come_back) => {
    const observer = new QueryObserver(cache, { queryKey: ["q"], queryFn: counting() });
    const unsubscribe = observer.subscribe(() => undefined);
    await vi.advanceTimersByTimeAsync(0);

    leave();
    come_back();
    await vi.advanceTimersByTimeAsync(0);
    expect(attempts).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(301_000);
    leave();
    come_back();
    await vi.advanceTimersByTimeAsync(0);
    expect(attempts).toHaveLength(2);
    unsubscribe();
  });
});
