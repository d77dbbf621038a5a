// A view's handle on its chat's controller: the shared state and the operations.

import { useMemo, useSyncExternalStore } from "react";
import { chatController, type ChatController, type ChatState } from "./chat-store";
import type { IncomingMessage } from "./message";

export interface UseChat extends ChatState {
  controller: ChatController;
  setInput: (input: string) => void;
  stop: () => void;
}

/**
 * The controller of `chatId` at `api`, seeded with `initialMessages` while it holds no list yet
 * (undefined while they could not be read: the controller then waits for a later read).
 */
export function useChat(
  api: string,
  chatId: string,
  initialMessages: readonly IncomingMessage[] | undefined,
  send?: typeof fetch,
): UseChat {
  const controller = useMemo(() => chatController(api, chatId, undefined, send), [api, chatId, send]);
  // Before the state is read, so the first render already shows the stored messages.
  if (initialMessages !== undefined) controller.seed(initialMessages);
  const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  return { ...state, controller, setInput: controller.setInput, stop: controller.stop };
}
