// The rules of the input's action button and keys: stop or send, whether send is possible and why not.

import type { ChatStatus } from "./chat-store";

export const WAIT_TOAST = "Please wait for the model to finish its response!";

/** The stop button shows while a reply is on its way or streaming in; the send button otherwise. */
export function showsStop(status: ChatStatus): boolean {
  return status === "submitted" || status === "streaming";
}

export interface SendState {
  disabled: boolean;
  title: string;
}

/** The send button's state: the first reason it cannot send, in this order, or "Send message". */
export function sendButtonState(input: string, uploading: boolean, processing: boolean): SendState {
  if (processing) return { disabled: true, title: "Files are still being processed" };
  if (uploading) return { disabled: true, title: "Files are uploading" };
  if (input.length === 0) return { disabled: true, title: "Type a message" };
  return { disabled: false, title: "Send message" };
}

export type KeyAction = "send" | "wait" | "none";

/**
 * What Enter does: nothing special with Shift or while an input method composes (a line break or
 * the composition goes on); otherwise it sends when the chat is ready or its last reply failed, and
 * asks to wait while a reply runs.
 */
export function enterAction(
  event: { key: string; shiftKey: boolean; isComposing: boolean },
  status: ChatStatus,
): KeyAction {
  if (event.key !== "Enter" || event.shiftKey || event.isComposing) return "none";
  // After a failed reply nothing is running: Enter sends, as the button does.
  return status === "ready" || status === "error" ? "send" : "wait";
}
