import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UserSummary } from "@/core/api/procedures/records";
import { SEARCH_PAUSE_MS, useUserSearch, type SearchUsers } from "./useUserSearch";

interface Pending {
  query: string;
  yet: string[];
  resolve(users: UserSummary[]): void;
}

/** A search whose answers the test gives, in any order. */
function scriptedSearch() {
  const calls: Pending[] = [];
  const search: SearchUsers = ({ query, yet }) =>
    new Promise((resolve) => {
      calls.push({ query, yet, resolve });
    });
  return { search, calls, typed: () => calls.filter((c) => c.query !== "") };
}

const user = (id: string, name: string): UserSummary => ({ id, name, email: `${id}@x.test`, image: null });
const wrapper = ({ children }: { children: ReactNode }) => <>{children}</>;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("useUserSearch", () => {
  it("asks for defaults with the members as `yet`, and offers them before anything is typed", async () => {
    const { search, calls } = scriptedSearch();
    const { result } = renderHook(() => useUserSearch("item", ["owner"], search), { wrapper });
    expect(calls).toMatchObject([{ query: "", yet: ["owner"] }]);
    await act(async () => calls[0]!.resolve([user("b", "Bea")]));
    expect(result.current.options.map((o) => o.label)).toEqual(["Bea"]);
  });

  it("waits 300 ms after typing, and sends nothing again for a text it has answered", async () => {
    const { search, typed } = scriptedSearch();
    const { result } = renderHook(() => useUserSearch("item", [], search), { wrapper });

    act(() => result.current.setInput("a"));
    act(() => result.current.setInput("ad"));
    await act(async () => vi.advanceTimersByTime(SEARCH_PAUSE_MS - 1));
    expect(typed()).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(typed().map((c) => c.query)).toEqual(["ad"]);
    expect(result.current.loading).toBe(true);
    await act(async () => typed()[0]!.resolve([user("1", "Ada")]));

    // Delete the second letter, pause, type it again: the answer is remembered.
    act(() => result.current.setInput("a"));
    act(() => result.current.setInput("ad"));
    await act(async () => vi.advanceTimersByTime(SEARCH_PAUSE_MS * 2));
    expect(typed().map((c) => c.query)).toEqual(["ad"]);
    expect(result.current.loading).toBe(false);
    expect(result.current.options.map((o) => o.label)).toEqual(["Ada"]);
  });

  it("shows only the answer for the latest text when answers come back out of order", async () => {
    const { search, typed } = scriptedSearch();
    const { result } = renderHook(() => useUserSearch("item", [], search), { wrapper });

    act(() => result.current.setInput("an"));
    await act(async () => vi.advanceTimersByTime(SEARCH_PAUSE_MS));
    act(() => result.current.setInput("ann"));
    await act(async () => vi.advanceTimersByTime(SEARCH_PAUSE_MS));
    const [first, second] = typed() as [Pending, Pending];

    await act(async () => second.resolve([user("1", "Anna")]));
    await act(async () => first.resolve([user("2", "Andrea"), user("1", "Anna")]));
    expect(result.current.options.map((o) => o.label)).toEqual(["Anna"]);
  });

  it("offers nothing after a failed search, and leaves out users added since an answer", async () => {
    const calls: { query: string; reject: (e: Error) => void; resolve: (u: UserSummary[]) => void }[] = [];
    const search: SearchUsers = ({ query }) => new Promise((resolve, reject) => calls.push({ query, resolve, reject }));
    let members = ["owner"];
    const { result, rerender } = renderHook(() => useUserSearch("item", members, search), { wrapper });

    act(() => result.current.setInput("zz"));
    await act(async () => vi.advanceTimersByTime(SEARCH_PAUSE_MS));
    await act(async () => calls.find((c) => c.query === "zz")!.reject(new Error("offline")));
    expect(result.current.options).toEqual([]);
    expect(result.current.loading).toBe(false);

    act(() => result.current.setInput("bea"));
    await act(async () => vi.advanceTimersByTime(SEARCH_PAUSE_MS));
    await act(async () => calls.find((c) => c.query === "bea")!.resolve([user("b", "Bea")]));
    expect(result.current.options.map((o) => o.id)).toEqual(["b"]);
    members = ["owner", "b"];
    rerender();
    expect(result.current.options).toEqual([]);
  });
});
