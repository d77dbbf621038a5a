import type { QueryClient } from "@tanstack/react-query";
import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCallCache } from "./cache";
import { prefetchChat, startNewChat, useTemporaryRecordMutation } from "./cache-patterns";
import { CallClientProvider } from "./CallClientProvider";
import { NoIdentifierError } from "./errors";
import { chatApi } from "./procedures/chat";
import { editorApi, useEditorGet, useEditorGetLast, useEditorUpdate } from "./procedures/editor";
import { interactionApi, useInteractionGetAll, useInteractionSetLove } from "./procedures/interaction";
import type { Collection } from "./procedures/records";
import { useVectorDelete, useVectorGetAll, vectorApi } from "./procedures/vector";
import { createFakeCallClient, type FakeCallClient } from "./testing/fake-call-client";
import { useCallUtils } from "./utils";

let client: FakeCallClient;
let cache: QueryClient;

function wrapper({ children }: { children: ReactNode }) {
  return (
    <CallClientProvider boxAddress="http://box" cache={cache} createClient={() => client}>
      {children}
    </CallClientProvider>
  );
}

// One turn of the event loop: the cache notifies its views on a zero-delay timer.
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

/** Answers the pending call of a path (the first not yet answered one) and lets the cache settle. */
async function answerLast(path: string, outcome: { value?: unknown; error?: Error }) {
  const call = client.callsOf(path).at(-1);
  await act(async () => {
    if (outcome.error) call?.reject(outcome.error);
    else call?.resolve(outcome.value);
  });
  await settle();
}

beforeEach(() => {
  client = createFakeCallClient();
  cache = createCallCache();
});

afterEach(() => {
  cache.clear();
  vi.restoreAllMocks();
});

describe("optimistic change", () => {
  async function openDocument() {
    const view = renderHook(() => ({ doc: useEditorGet("e1"), update: useEditorUpdate({ retry: false }) }), {
      wrapper,
    });
    await settle();
    await answerLast("editor.get", { value: { id: "e1", data: "<p>old</p>" } });
    return view;
  }

  it("shows the new value at once and reads the server's truth when settled", async () => {
    const { result } = await openDocument();

    act(() => result.current.update.mutate({ id: "e1", data: "<p>new</p>" }));
    await settle();
    expect(result.current.doc.data?.data).toBe("<p>new</p>");

    await answerLast("editor.update", { value: null });
    expect(client.callsOf("editor.get")).toHaveLength(2);
  });

  it("writes the kept copy back when the change fails", async () => {
    const { result } = await openDocument();

    act(() => result.current.update.mutate({ id: "e1", data: "<p>new</p>" }));
    await settle();
    await answerLast("editor.update", { error: new Error("refused") });

    expect(cache.getQueryData(editorApi.get.queryKey("e1"))).toEqual({ id: "e1", data: "<p>old</p>" });
    expect(client.callsOf("editor.get")).toHaveLength(2);
  });

  it("a saved document moves to the top of the recent list at once, and back when the save fails", async () => {
    const old = new Date("2026-01-01T10:00:00Z");
    const newer = new Date("2026-01-02T10:00:00Z");
    const { result } = renderHook(
      () => ({ doc: useEditorGet("e1"), last: useEditorGetLast(), update: useEditorUpdate({ retry: false }) }),
      { wrapper },
    );
    await settle();
    await answerLast("editor.get", { value: { id: "e1", data: "<p>old</p>", updatedAt: old } });
    await answerLast("editor.getLast", {
      value: [
        { id: "e2", updatedAt: newer },
        { id: "e1", updatedAt: old },
      ],
    });

    act(() => result.current.update.mutate({ id: "e1", data: "<p>new</p>" }));
    await settle();
    expect(result.current.last.data?.map((d) => d.id)).toEqual(["e1", "e2"]);
    expect(result.current.doc.data?.updatedAt?.getTime()).toBeGreaterThan(newer.getTime());

    await answerLast("editor.update", { error: new Error("refused") });
    expect(cache.getQueryData(editorApi.getLast.queryKey())).toEqual([
      { id: "e2", updatedAt: newer },
      { id: "e1", updatedAt: old },
    ]);
    expect(client.callsOf("editor.getLast")).toHaveLength(2);
  });

  it("cancels an in-flight read so that it cannot overwrite the guess", async () => {
    const { result } = renderHook(() => ({ list: useVectorGetAll(), remove: useVectorDelete({ retry: false }) }), {
      wrapper,
    });
    await settle();
    await answerLast("vector.getAll", { value: [{ id: "v1" }, { id: "v2" }] });
    // A second read is under way (unanswered) when the deletion starts.
    void cache.refetchQueries({ queryKey: vectorApi.getAll.queryKey() });
    await settle();

    act(() => result.current.remove.mutate({ id: "v1", emdegging: "V3B" }));
    await settle();
    await act(async () => client.callsOf("vector.getAll")[1]?.resolve([{ id: "v1" }, { id: "v2" }]));
    await settle();

    expect(result.current.list.data).toEqual([{ id: "v2" }]);
  });
});

describe("temporary record", () => {
  const provisional = (input: { name: string; desc: string }): Omit<Collection, "id"> => ({
    ...input,
    strategy: "DOCUMENT",
  });

  async function hub(retry = 1) {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    const view = renderHook(
      () => ({
        list: useVectorGetAll(),
        add: useTemporaryRecordMutation(vectorApi.add, vectorApi.getAll, provisional, { retry }),
      }),
      { wrapper },
    );
    await settle();
    await answerLast("vector.getAll", { value: [{ id: "v1", name: "old" }] });
    act(() => view.result.current.add.mutate({ name: "New Folder", desc: "d" } as never));
    await settle();
    return view;
  }

  it('lists a "temp-" record at once and replaces it by the created one', async () => {
    const { result } = await hub();
    expect(result.current.list.data).toEqual([
      { id: "v1", name: "old" },
      { id: "temp-1700000000000", name: "New Folder", desc: "d", strategy: "DOCUMENT" },
    ]);

    await answerLast("vector.add", { value: { id: "v2", name: "New Folder" } });
    expect(result.current.list.data).toEqual([
      { id: "v1", name: "old" },
      { id: "v2", name: "New Folder" },
    ]);
  });

  it("removes the temporary record when the answer has no id, without trying again", async () => {
    const { result } = await hub();

    await answerLast("vector.add", { value: { name: "no id" } });
    expect(result.current.list.data).toEqual([{ id: "v1", name: "old" }]);
    expect(result.current.add.error).toBeInstanceOf(NoIdentifierError);
    expect(client.callsOf("vector.add")).toHaveLength(1);
  });

  it("removes the temporary record when the creation fails", async () => {
    const { result } = await hub(0);

    await answerLast("vector.add", { error: new Error("down") });

    expect(result.current.list.data).toEqual([{ id: "v1", name: "old" }]);
    expect(result.current.add.isError).toBe(true);
  });
});

describe("favourite flip", () => {
  it("flips the entry at once and keeps the flip when the call fails", async () => {
    const { result } = renderHook(
      () => ({ list: useInteractionGetAll(), love: useInteractionSetLove({ retry: false }) }),
      { wrapper },
    );
    await settle();
    await answerLast("interaction.getAll", { value: [{ id: "i1", type: "chat", loved: false }] });

    act(() => result.current.love.mutate({ id: "i1", loved: true, type: "chat" }));
    await settle();
    expect(result.current.list.data?.[0]?.loved).toBe(true);

    await answerLast("interaction.setLove", { error: new Error("down") });
    expect(cache.getQueryData(interactionApi.getAll.queryKey())).toEqual([{ id: "i1", type: "chat", loved: true }]);
    expect(client.callsOf("interaction.getAll")).toHaveLength(1);
  });
});

describe("fresh identifier and prefetch", () => {
  it("starting a new chat resets the open chat, refreshes the recent list and returns a new identifier", async () => {
    client = createFakeCallClient((path, input) =>
      path === "chat.bson" ? `fresh-${client.callsOf(path).length}` : { path, input },
    );
    const { result } = renderHook(() => useCallUtils(), { wrapper });
    await act(() => result.current.prefetch(chatApi.getChat, "c1"));
    await act(() => result.current.prefetch(chatApi.getLast, undefined));
    const first = await act(() => startNewChat(result.current));
    const second = await act(() => startNewChat(result.current));

    expect([first, second]).toEqual(["fresh-1", "fresh-2"]);
    expect(result.current.getData(chatApi.getChat, "c1")).toBeUndefined();
  });

  it("pointing at a chat prefetches its record and messages", async () => {
    client = createFakeCallClient((path, input) =>
      path === "chat.getMessage" ? [{ id: "m1", role: "user", content: "hi" }] : { id: input, path },
    );
    const { result } = renderHook(() => useCallUtils(), { wrapper });

    await act(() => prefetchChat(result.current, "c9"));
    expect(client.calls.map((c) => [c.path, c.input])).toEqual([
      ["chat.getChat", "c9"],
      ["chat.getMessage", "c9"],
    ]);
    expect(result.current.getData(chatApi.getMessage, "c9")).toEqual([{ id: "m1", role: "user", content: "hi" }]);
  });
});
