import { act, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { DeepLinkContext } from "@/core/token/deep-link-context";
import { createCallCache } from "./cache";
import type { CallClient } from "./call-client";
import { CallClientProvider } from "./CallClientProvider";
import { useChatGetLast } from "./procedures/chat";
import { createFakeCallClient, type FakeCallClient } from "./testing/fake-call-client";

/** Builds one fake client per (token, address) and remembers them. */
function clientFactory() {
  const built: { token: string | null; boxAddress: string; client: FakeCallClient }[] = [];
  const create = (token: string | null, boxAddress: string): CallClient => {
    const client = createFakeCallClient();
    built.push({ token, boxAddress, client });
    return client;
  };
  return { built, create };
}

function RecentChats() {
  const { data, isPending } = useChatGetLast();
  return <p>{isPending ? "loading" : data?.map((c) => c.name).join(", ")}</p>;
}

function setup(boxAddress: string, token: string | null = "t1") {
  const cache = createCallCache();
  const factory = clientFactory();
  const tree = (address: string, tok: string | null, children: ReactNode = <RecentChats />) => (
    <DeepLinkContext.Provider
      value={{
        token: tok,
        setToken: () => undefined,
        registerLinkGate: () => () => undefined,
        linkWaiting: false,
        settleLink: () => undefined,
      }}
    >
      <CallClientProvider boxAddress={address} cache={cache} createClient={factory.create}>
        {children}
      </CallClientProvider>
    </DeepLinkContext.Provider>
  );
  const view = render(tree(boxAddress, token));
  return {
    cache,
    ...factory,
    rerender: (address: string, tok: string | null = token) => view.rerender(tree(address, tok)),
  };
}

/** Answers a call and lets the cache deliver the result (it notifies views on a timer). */
async function answer(client: FakeCallClient | undefined, index: number, value: unknown) {
  await act(async () => {
    client?.calls[index]?.resolve(value);
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe("CallClientProvider", () => {
  it("builds one client for the first display, from the token and the box address", () => {
    const { built } = setup("http://box-a");

    expect(built.map(({ token, boxAddress }) => [token, boxAddress])).toEqual([["t1", "http://box-a"]]);
    expect(built[0]?.client.calls.map((c) => c.path)).toEqual(["chat.getLast"]);
  });

  it("on a new box address empties the cache, shows nothing from the old box and fetches from the new one", async () => {
    const { cache, built, rerender } = setup("http://box-a");
    await answer(built[0]?.client, 0, [{ id: "1", name: "from box A" }]);
    expect(await screen.findByText("from box A")).toBeTruthy();

    act(() => rerender("http://box-b"));

    expect(screen.queryByText("from box A")).toBeNull();
    expect(screen.getByText("loading")).toBeTruthy();
    expect(built.map((b) => b.boxAddress)).toEqual(["http://box-a", "http://box-b"]);
    expect(built[0]?.client.calls).toHaveLength(1);
    await answer(built[1]?.client, 0, [{ id: "2", name: "from box B" }]);
    expect(await screen.findByText("from box B")).toBeTruthy();
    expect(
      cache
        .getQueryCache()
        .getAll()
        .map((q) => q.state.data),
    ).toEqual([[{ id: "2", name: "from box B" }]]);
  });

  it("drops an answer of the old box that arrives after the change", async () => {
    const { built, rerender } = setup("http://box-a");
    act(() => rerender("http://box-b"));

    await answer(built[0]?.client, 0, [{ id: "1", name: "late from box A" }]);
    expect(screen.queryByText("late from box A")).toBeNull();
    await answer(built[1]?.client, 0, [{ id: "2", name: "from box B" }]);
    expect(await screen.findByText("from box B")).toBeTruthy();
  });

  it("rebuilds on a new sign-in token, keeping the same cache object", async () => {
    const { cache, built, rerender } = setup("http://box-a", null);
    await answer(built[0]?.client, 0, [{ id: "1", name: "signed out" }]);

    act(() => rerender("http://box-a", "t2"));

    expect(built.map((b) => b.token)).toEqual([null, "t2"]);
    expect(screen.queryByText("signed out")).toBeNull();
    await answer(built[1]?.client, 0, [{ id: "1", name: "signed in" }]);
    expect(await screen.findByText("signed in")).toBeTruthy();
    expect(cache.getQueryData(["chat", "getLast"])).toEqual([{ id: "1", name: "signed in" }]);
  });

  it("keeps its client and cache while the box address is empty", async () => {
    const { built, rerender } = setup("http://box-a");
    await answer(built[0]?.client, 0, [{ id: "1", name: "kept" }]);

    act(() => rerender(""));

    expect(built).toHaveLength(1);
    expect(await screen.findByText("kept")).toBeTruthy();
  });

  it("takes a new token at once while the box address is empty, and keeps it when the address arrives", async () => {
    const { cache, built, rerender } = setup("http://box-a", "t1");
    await answer(built[0]?.client, 0, [{ id: "1", name: "the first user's" }]);

    act(() => rerender("", "t1"));
    act(() => rerender("", "t2"));
    expect(built.map(({ token, boxAddress }) => [token, boxAddress])).toEqual([
      ["t1", "http://box-a"],
      ["t2", "http://box-a"],
    ]);
    expect(screen.queryByText("the first user's")).toBeNull();
    expect(cache.getQueryData(["chat", "getLast"])).toBeUndefined();

    act(() => rerender("http://box-b", "t2"));
    expect(built.at(-1)).toMatchObject({ token: "t2", boxAddress: "http://box-b" });
  });
});
