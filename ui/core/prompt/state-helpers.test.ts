import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDebounce } from "./use-debounce";
import { useMap } from "./use-map";

describe("useMap", () => {
  it("gives a new map on every operation and resets to the initial entries", () => {
    const { result } = renderHook(() => useMap<string, number>([["a", 1]]));
    const first = result.current[0];
    act(() => result.current[1].set("b", 2));
    expect(result.current[0]).not.toBe(first);
    expect([...result.current[0]]).toEqual([
      ["a", 1],
      ["b", 2],
    ]);
    act(() => result.current[1].remove("a"));
    expect([...result.current[0]]).toEqual([["b", 2]]);
    act(() => result.current[1].setAll([["z", 9]]));
    expect([...result.current[0]]).toEqual([["z", 9]]);
    act(() => result.current[1].reset());
    expect([...result.current[0]]).toEqual([["a", 1]]);
    expect(first.size).toBe(1);
  });
});

describe("useDebounce", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("returns the value once it stayed unchanged for the delay", () => {
    const { result, rerender } = renderHook(({ value }) => useDebounce(value, 300), { initialProps: { value: "a" } });
    rerender({ value: "ab" });
    act(() => void vi.advanceTimersByTime(200));
    rerender({ value: "abc" });
    act(() => void vi.advanceTimersByTime(299));
    expect(result.current).toBe("a");
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toBe("abc");
  });
});
