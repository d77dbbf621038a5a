import type { QueryClient } from "@tanstack/react-query";
import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCallCache } from "@/core/api/cache";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import { chatApi } from "@/core/api/procedures/chat";
import { interactionApi, useInteractionGetAll } from "@/core/api/procedures/interaction";
import type { Interaction } from "@/core/api/procedures/records";
import { createFakeCallClient, type FakeCallClient } from "@/core/api/testing/fake-call-client";
import { useCallUtils } from "@/core/api/utils";
import { toast } from "@/core/shell/toast";
import { useFollowInteractionSources, useHearts } from "./useHearts";

let client: FakeCallClient;
let cache: QueryClient;

function wrapper({ children }: { children: ReactNode }) {
  return (
    <CallClientProvider boxAddress="http://box" cache={cache} createClient={() => client}>
      {children}
    </CallClientProvider>
  );
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

async function answer(path: string, index: number, outcome: { value?: unknown; error?: Error }) {
  const call = client.callsOf(path)[index];
  await act(async () => {
    if (outcome.error) call?.reject(outcome.error);
    else call?.resolve(outcome.value);
  });
  await settle();
}

const chat: Interaction = { id: "c1", name: "Viaggio", type: "chat", loved: false, link: "/inter/chat/c1" };

async function openHub() {
  const view = renderHook(
    () => {
      const list = useInteractionGetAll();
      const hearts = useHearts();
      useFollowInteractionSources();
      const entry = list.data?.[0];
      return { list, hearts, utils: useCallUtils(), shown: entry ? hearts.loved(entry) : undefined, entry };
    },
    { wrapper },
  );
  await settle();
  await answer("interaction.getAll", 0, { value: [chat] });
  return view;
}

const setLoveInputs = () => client.callsOf("interaction.setLove").map((c) => (c.input as { loved: boolean }).loved);

beforeEach(() => {
  client = createFakeCallClient();
  cache = createCallCache();
});

afterEach(() => {
  cache.clear();
  vi.restoreAllMocks();
});

describe("the heart", () => {
  it("shows the press at once, and a read that started before it cannot bring the old value back", async () => {
    const view = await openHub();
    await act(async () => void view.result.current.utils.invalidate(interactionApi.getAll));
    expect(client.callsOf("interaction.getAll")).toHaveLength(2);

    act(() => view.result.current.hearts.press(view.result.current.entry!));
    expect(view.result.current.shown).toBe(true);
    await settle();
    await answer("interaction.getAll", 1, { value: [chat] });
    expect(view.result.current.shown).toBe(true);
    expect(cache.getQueryData<Interaction[]>(interactionApi.getAll.queryKey())?.[0]?.loved).toBe(true);
    expect(setLoveInputs()).toEqual([true]);
  });

  it.each([
    // presses, values sent one after the other, value shown and held at the end
    [1, [true], true],
    [2, [], false],
    [3, [true], true],
    [4, [], false],
  ])("%i quick presses send %j and end on %s", async (presses, sent, final) => {
    const view = await openHub();
    for (let i = 0; i < presses; i++) act(() => view.result.current.hearts.press(view.result.current.entry!));
    await settle();
    for (let i = 0; i < sent.length; i++) {
      expect(client.callsOf("interaction.setLove")).toHaveLength(i + 1);
      expect(view.result.current.shown).toBe(final);
      await answer("interaction.setLove", i, { value: {} });
    }
    expect(setLoveInputs()).toEqual(sent);
    // The list is read again once the box holds the last press; the box's answer shows.
    const reads = client.callsOf("interaction.getAll");
    await answer("interaction.getAll", reads.length - 1, { value: [{ ...chat, loved: final }] });
    await settle();
    expect(view.result.current.shown).toBe(final);
    expect(client.callsOf("interaction.setLove")).toHaveLength(sent.length);
  });

  it("presses while a call runs are sent after it, one at a time, ending on the last press", async () => {
    const view = await openHub();
    act(() => view.result.current.hearts.press(view.result.current.entry!));
    await settle();
    act(() => view.result.current.hearts.press(view.result.current.entry!));
    act(() => view.result.current.hearts.press(view.result.current.entry!));
    act(() => view.result.current.hearts.press(view.result.current.entry!));
    await settle();
    expect(view.result.current.shown).toBe(false);
    expect(setLoveInputs()).toEqual([true]);
    await answer("interaction.setLove", 0, { value: {} });
    expect(setLoveInputs()).toEqual([true, false]);
    expect(view.result.current.shown).toBe(false);
    await answer("interaction.setLove", 1, { value: {} });
    expect(setLoveInputs()).toEqual([true, false]);
    expect(view.result.current.shown).toBe(false);
  });

  it("a refused press shows what the box holds again and toasts the box's message", async () => {
    const shown = vi.spyOn(toast, "error").mockImplementation(() => "t");
    const view = await openHub();
    act(() => view.result.current.hearts.press(view.result.current.entry!));
    await settle();
    expect(view.result.current.shown).toBe(true);
    await answer("interaction.setLove", 0, { error: new Error("No chat c1") });
    expect(view.result.current.shown).toBe(false);
    expect(cache.getQueryData<Interaction[]>(interactionApi.getAll.queryKey())?.[0]?.loved).toBe(false);
    expect(shown).toHaveBeenCalledWith("No chat c1");
  });
});

describe("keeping the list current", () => {
  it("reads the list again when the recent chats or a chat's record are read anew, not otherwise", async () => {
    await openHub();
    expect(client.callsOf("interaction.getAll")).toHaveLength(1);
    act(() => void cache.setQueryData(chatApi.getLast.queryKey(), [{ id: "c2", name: "Nuova" }]));
    await settle();
    expect(client.callsOf("interaction.getAll")).toHaveLength(2);
    await answer("interaction.getAll", 1, { value: [chat] });

    act(() => void cache.setQueryData(chatApi.getChat.queryKey("c1"), { id: "c1", name: "Rinominata" }));
    await settle();
    expect(client.callsOf("interaction.getAll")).toHaveLength(3);
    await answer("interaction.getAll", 2, { value: [chat] });

    act(() => void cache.setQueryData(chatApi.getMessage.queryKey("c1"), []));
    await settle();
    expect(client.callsOf("interaction.getAll")).toHaveLength(3);
  });
});
