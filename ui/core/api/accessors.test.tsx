import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createCallCache } from "./cache";
import { CallClientProvider } from "./CallClientProvider";
import { RefusedCallError } from "./errors";
import { useArtifactStateGet } from "./procedures/artifact-state";
import { useAuthUserGetUsers } from "./procedures/auth-user";
import {
  chatApi,
  isChatAlreadyCreated,
  useChatBson,
  useChatGetChat,
  useChatGetLast,
  useChatSetChat,
} from "./procedures/chat";
import { useDocTemplateGet } from "./procedures/doc-template";
import {
  docTemplateInvocationApi,
  useDocTemplateInvocationGetInvocation,
  useDocTemplateInvocationGetInvocations,
} from "./procedures/doc-template-invocation";
import { editorApi, useEditorGet } from "./procedures/editor";
import { useVectorGet } from "./procedures/vector";
import { createFakeCallClient, type AutoAnswer, type FakeCallClient } from "./testing/fake-call-client";
import { useCallUtils } from "./utils";
import type { QueryClient } from "@tanstack/react-query";

let client: FakeCallClient;
let cache: QueryClient;
let counter: number;

/**
 * Every query answers with its path and input and a running number, as a record of the procedure's
 * shape (an identifier for chat.bson).
 */
const numbered: AutoAnswer = (path, input) =>
  path === "chat.bson" ? `id-${++counter}` : { id: `${String(input)}`, path, input, n: ++counter };

function wrapper({ children }: { children: ReactNode }) {
  return (
    <CallClientProvider boxAddress="http://box" cache={cache} createClient={() => client}>
      {children}
    </CallClientProvider>
  );
}

// A few turns of the event loop: a failed call passes through the retryer before the cache notifies.
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 10)));

beforeEach(() => {
  counter = 0;
  client = createFakeCallClient(numbered);
  cache = createCallCache();
});

afterEach(() => cache.clear());

describe("enabling conditions", () => {
  it.each<[string, () => { fetchStatus: string }]>([
    ["auth.user.getUsers with an empty list", () => useAuthUserGetUsers([])],
    ["auth.user.getUsers without a list", () => useAuthUserGetUsers(undefined)],
    ["artifactState.get with only a chat id", () => useArtifactStateGet({ chatId: "c1" })],
    [
      "artifactState.get without a chat id",
      () => useArtifactStateGet({ chatId: "", invocationId: "i1", clientId: "k1" }),
    ],
    ["editor.get without an id", () => useEditorGet(undefined)],
    ["editor.get with an empty id", () => useEditorGet("")],
    ["vector.get without an id", () => useVectorGet(null)],
    ["docTemplate.get without an id", () => useDocTemplateGet(undefined)],
    [
      "docTemplateInvocation.getInvocations without a template",
      () => useDocTemplateInvocationGetInvocations(undefined),
    ],
    ["docTemplateInvocation.getInvocation without a generation", () => useDocTemplateInvocationGetInvocation(null)],
  ])("%s sends nothing", async (_name, hook) => {
    const { result } = renderHook(hook, { wrapper });
    await settle();

    expect(client.calls).toEqual([]);
    expect(result.current.fetchStatus).toBe("idle");
  });

  it.each<[string, () => unknown, unknown]>([
    ["auth.user.getUsers", () => useAuthUserGetUsers(["u1", "u2"]), ["u1", "u2"]],
    [
      "artifactState.get",
      () => useArtifactStateGet({ chatId: "c1", clientId: "k1" }),
      { chatId: "c1", clientId: "k1" },
    ],
    ["editor.get", () => useEditorGet("e1"), "e1"],
    ["docTemplateInvocation.getInvocations", () => useDocTemplateInvocationGetInvocations("t1"), "t1"],
  ])("%s is sent once its ids are there", async (path, hook, input) => {
    renderHook(hook, { wrapper });
    await settle();

    expect(client.calls.map((c) => [c.path, c.input])).toEqual([[path, input]]);
  });

  it('keys the generations of a template without id under "new"', () => {
    renderHook(() => useDocTemplateInvocationGetInvocations(null), { wrapper });

    expect(cache.getQueryCache().find({ queryKey: ["docTemplateInvocation", "getInvocations", "new"] })).toBeDefined();
  });

  it("refuses fetch without sending, and prefetch sends nothing, for an input without its id", async () => {
    const { result } = renderHook(() => useCallUtils(), { wrapper });

    await expect(result.current.fetch(editorApi.get, "")).rejects.toBeInstanceOf(RefusedCallError);
    await result.current.prefetch(docTemplateInvocationApi.getInvocation, "");
    expect(client.calls).toEqual([]);
  });
});

describe("cache identity", () => {
  it("gives two views of chat.bson without key one identifier, and a keyed view its own", async () => {
    const { result } = renderHook(() => [useChatBson(), useChatBson(), useChatBson("generation-7")], { wrapper });
    await waitFor(() => expect(result.current.every((q) => q.isSuccess)).toBe(true));

    const [a, b, keyed] = result.current.map((q) => q.data);
    expect(a).toBe(b);
    expect(keyed).not.toEqual(a);
    expect(client.calls.map((c) => c.input)).toEqual([undefined, "generation-7"]);
  });
});

describe("useCallUtils", () => {
  function mounted() {
    return renderHook(
      () => ({ utils: useCallUtils(), c1: useChatGetChat("c1"), c2: useChatGetChat("c2"), last: useChatGetLast() }),
      { wrapper },
    );
  }

  it("invalidates every input of a procedure, or only the given one", async () => {
    const { result } = mounted();
    await settle();
    expect(client.calls).toHaveLength(3);

    await act(() => result.current.utils.invalidate(chatApi.getChat, "c2"));
    expect(client.calls.slice(3).map((c) => c.input)).toEqual(["c2"]);

    await act(() => result.current.utils.invalidate(chatApi.getChat));
    expect(client.calls.slice(4).map((c) => [c.path, c.input])).toEqual([
      ["chat.getChat", "c1"],
      ["chat.getChat", "c2"],
    ]);
  });

  it("writes and reads a cached result, the updater receiving the old value", async () => {
    const { result } = mounted();
    await settle();

    act(() => {
      result.current.utils.setData(chatApi.getChat, "c1", (old) => old && { ...old, name: "renamed" });
    });
    expect(result.current.utils.getData(chatApi.getChat, "c1")).toMatchObject({ name: "renamed", n: 1 });
    await settle();
    expect(result.current.c1.data).toMatchObject({ name: "renamed" });
  });

  it("discards an in-flight result when cancelled, so that a write made meanwhile stays", async () => {
    client = createFakeCallClient();
    const { result } = renderHook(() => ({ utils: useCallUtils(), chat: useChatGetChat("c1") }), { wrapper });
    await settle();
    await act(() => result.current.utils.cancel(chatApi.getChat, "c1"));
    act(() => {
      result.current.utils.setData(chatApi.getChat, "c1", () => ({ id: "c1", name: "optimistic" }));
    });

    await act(async () => client.calls[0]?.resolve({ id: "c1", name: "late server answer" }));
    await settle();
    expect(result.current.utils.getData(chatApi.getChat, "c1")).toEqual({ id: "c1", name: "optimistic" });
  });

  it("resets results to never fetched and fetches the shown ones again", async () => {
    const { result } = mounted();
    await settle();

    await act(() => result.current.utils.reset(chatApi.getChat));
    await settle();
    expect(client.calls.slice(3).map((c) => c.input)).toEqual(["c1", "c2"]);
    expect(result.current.c1.data).toMatchObject({ n: 4 });
  });

  it("fetch takes a fresh cached result, and fetches what is not cached", async () => {
    const { result } = mounted();
    await settle();

    await expect(result.current.utils.fetch(chatApi.getChat, "c1")).resolves.toMatchObject({ n: 1 });
    await expect(result.current.utils.fetch(chatApi.getChat, "c3")).resolves.toMatchObject({ input: "c3", n: 4 });
    expect(client.calls).toHaveLength(4);
  });
});

describe("the cache policy through the accessors", () => {
  const failing =
    (status: number): AutoAnswer =>
    () => {
      throw Object.assign(new Error("failed"), { data: { code: "X", httpStatus: status } });
    };

  it.each([
    ["no options", undefined],
    ["options without a retry setting", { staleTime: undefined, refetchInterval: undefined }],
  ])("a query with %s is not retried after a 401, and retried after a 500", async (_name, config) => {
    client = createFakeCallClient(failing(401));
    const unauthorized = renderHook(() => useChatGetLast(config), { wrapper });
    await settle();
    expect(unauthorized.result.current.isError).toBe(true);
    unauthorized.unmount();
    cache.clear();

    client = createFakeCallClient(failing(500));
    const broken = renderHook(() => useChatGetLast(config), { wrapper });
    await settle();
    expect(broken.result.current).toMatchObject({ isError: false, failureCount: 1, fetchStatus: "fetching" });
  });

  it("a mutation is tried once more after a failure", async () => {
    client = createFakeCallClient(failing(500));
    const { result } = renderHook(() => useChatSetChat(), { wrapper });
    act(() => result.current.mutate({ chatId: "c1" }));
    await settle();

    expect(result.current).toMatchObject({ isPending: true, failureCount: 1 });
  });

  it("a failure the client decided is not retried even when the call site asks for retries", async () => {
    const { result } = renderHook(() => useCallUtils(), { wrapper });
    const { result: query } = renderHook(() => useEditorGet("", { retry: 5 }), { wrapper });
    await settle();

    expect(query.current.fetchStatus).toBe("idle");
    await expect(result.current.fetch(editorApi.get, "")).rejects.toBeInstanceOf(RefusedCallError);
  });
});

describe("mutation accessors", () => {
  it("chat.setChat invalidates that chat and the recent list on success", async () => {
    const { result } = renderHook(
      () => ({ set: useChatSetChat(), c1: useChatGetChat("c1"), c2: useChatGetChat("c2"), last: useChatGetLast() }),
      { wrapper },
    );
    await settle();

    await act(() => result.current.set.mutateAsync({ chatId: "c1", name: "new name" }));
    await settle();
    expect(client.calls.slice(3).map((c) => [c.kind, c.path, c.input])).toEqual([
      ["mutation", "chat.setChat", { chatId: "c1", name: "new name" }],
      ["query", "chat.getChat", "c1"],
      ["query", "chat.getLast", undefined],
    ]);
  });

  it.each([
    [
      Object.assign(new Error("Unique constraint failed on the fields: (`id`)"), {
        data: { code: "INTERNAL_SERVER_ERROR" },
      }),
      true,
    ],
    [Object.assign(new Error("Unique constraint failed"), { data: { code: "BAD_REQUEST" } }), false],
    [Object.assign(new Error("Something else"), { data: { code: "INTERNAL_SERVER_ERROR" } }), false],
  ])("tells a duplicate chat creation apart (%#)", (error, expected) => {
    expect(isChatAlreadyCreated(error)).toBe(expected);
  });
});
