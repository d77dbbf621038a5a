import { QueryClient } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import { useChatGetLast } from "@/core/api/procedures/chat";
import type { Chat } from "@/core/api/procedures/records";
import { createFakeCallClient, type FakeCallClient } from "@/core/api/testing/fake-call-client";
import { LOCAL_REMOVAL_BUSY_MS, useChatRecord, useChatVectors, useRenameChat } from "./chat-data";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function providers(client: FakeCallClient) {
  const cache = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
  return ({ children }: { children: ReactNode }) => (
    <CallClientProvider boxAddress="http://box.test" cache={cache} createClient={() => client}>
      {children}
    </CallClientProvider>
  );
}

describe("renaming a chat", () => {
  it("creates a chat that never had a message under that name, and renames it afterwards", async () => {
    let record: Chat | null = null;
    const client = createFakeCallClient((path, input) => {
      if (path === "chat.getChat") return record;
      if (path === "chat.getMessage") return [];
      if (path === "chat.createCustomChat")
        record = { id: (input as { id: string }).id, name: (input as { name: string }).name };
      return null;
    });
    const { result } = renderHook(
      () => {
        useChatGetLast(); // shown, as the sidebar shows it
        const chat = useChatRecord("c9");
        return { chat, rename: useRenameChat("c9", chat.toBeCreated) };
      },
      { wrapper: providers(client) },
    );
    await waitFor(() => expect(result.current.chat.toBeCreated).toBe(true));
    expect(client.callsOf("chat.getLast")).toHaveLength(1);
    expect(result.current.chat.title).toBe("Nuova chat");

    await act(() => result.current.rename(" Budget 2025 "));
    expect(client.callsOf("chat.createCustomChat").map((c) => c.input)).toEqual([{ id: "c9", name: " Budget 2025 " }]);
    await waitFor(() => expect(result.current.chat.title).toBe(" Budget 2025 "));
    expect(client.callsOf("chat.getLast")).toHaveLength(2);

    await act(() => result.current.rename("Budget"));
    expect(client.callsOf("chat.setChat").map((c) => c.input)).toEqual([{ chatId: "c9", name: "Budget" }]);
    expect(client.callsOf("chat.createCustomChat")).toHaveLength(1);
  });
});

describe("the chat-wide collections", () => {
  function setUp(record: Chat | null, setChat: (input: unknown) => unknown) {
    const client = createFakeCallClient((path, input) => {
      if (path === "chat.setChat") return setChat(input);
      return null;
    });
    const hook = renderHook(({ rec }) => useChatVectors("c1", rec, rec === null), {
      wrapper: providers(client),
      initialProps: { rec: record },
    });
    return { client, ...hook };
  }

  it("start from the record and follow it when it changes", () => {
    const { result, rerender } = setUp({ id: "c1", vectorId: ["v1"] }, () => null);
    expect(result.current.selection).toEqual(["v1"]);
    act(() => result.current.change(["v1", "v2"]));
    expect(result.current.selection).toEqual(["v1", "v2"]);
    rerender({ rec: { id: "c1", vectorId: ["v3"] } });
    expect(result.current.selection).toEqual(["v3"]);
  });

  it("send the whole new list; a refusal is only logged and the selection stays as chosen", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { client, result } = setUp(null, () => {
      throw new Error("Chat not found");
    });
    expect(result.current.selection).toEqual([]);
    act(() => result.current.change(["v1", "v2"]));
    await waitFor(() =>
      expect(warn).toHaveBeenCalledWith("Vector update error (expected for new chats):", "Chat not found"),
    );
    expect(client.callsOf("chat.setChat").map((c) => c.input)).toEqual([{ chatId: "c1", vectorId: ["v1", "v2"] }]);
    expect(result.current.selection).toEqual(["v1", "v2"]);
  });

  it("removing one from an existing chat sends the rest and is busy until the box answers", async () => {
    let answer!: () => void;
    const { client, result } = setUp(
      { id: "c1", vectorId: ["v1", "v2"] },
      () => new Promise<void>((r) => (answer = r)),
    );
    act(() => result.current.remove("v1"));
    expect(result.current.selection).toEqual(["v2"]);
    expect(result.current.removing).toBe(true);
    await waitFor(() =>
      expect(client.callsOf("chat.setChat").map((c) => c.input)).toEqual([{ chatId: "c1", vectorId: ["v2"] }]),
    );
    await act(async () => answer());
    await waitFor(() => expect(result.current.removing).toBe(false));
  });

  it("removing one from a chat not yet created sends nothing and is busy for a moment", () => {
    vi.useFakeTimers();
    const { client, result, rerender } = setUp(null, () => null);
    rerender({ rec: null });
    act(() => result.current.change(["v1", "v2"]));
    const sent = client.callsOf("chat.setChat").length;
    act(() => result.current.remove("v2"));
    expect(result.current.selection).toEqual(["v1"]);
    expect(result.current.removing).toBe(true);
    act(() => {
      vi.advanceTimersByTime(LOCAL_REMOVAL_BUSY_MS - 1);
    });
    expect(result.current.removing).toBe(true);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(result.current.removing).toBe(false);
    expect(client.callsOf("chat.setChat")).toHaveLength(sent);
  });
});
