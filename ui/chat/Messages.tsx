// The message list: the greeting of an empty chat, every message, the assistant thinking while a
// reply is awaited, and the button back to the end when the user scrolled away from it.

import { ChevronDownIcon, SparklesIcon } from "lucide-react";
import { memo, type ReactNode } from "react";
import { cn } from "@/components/utils";
import { ViewBoundary } from "@/core/errors";
import { PreviewMessage } from "./MessageView";
import type { ChatStatus } from "./chat-store";
import type { Message } from "./message";
import { useSmartScroll } from "./useSmartScroll";

/** Shown in place of one message that failed to show; the rest of the conversation stays. */
export const MESSAGE_FAILED_TEXT = "Questo messaggio non si è potuto mostrare.";

export function Greeting() {
  return (
    <div data-slot="greeting" className="mx-auto flex size-full max-w-3xl flex-col justify-center px-8 md:mt-20">
      <div className="chat-fade-in text-2xl font-semibold" style={{ animationDelay: "0.5s" }}>
        Ciao da Orvanta!
      </div>
      <div className="chat-fade-in text-2xl text-gray-500" style={{ animationDelay: "0.6s" }}>
        Come posso aiutarti oggi?
      </div>
    </div>
  );
}

export function ThinkingMessage() {
  return (
    <div
      data-slot="thinking-message"
      data-role="assistant"
      className="chat-fade-in mx-auto w-full max-w-3xl px-4"
      style={{ animationDelay: "1s" }}
    >
      <div className="flex gap-4">
        <div className="flex size-8 shrink-0 items-center justify-center rounded-full ring-1 ring-gray-200">
          <SparklesIcon className="size-3.5" aria-hidden />
        </div>
        <div className="flex items-center text-sm text-gray-500">Fammi pensare ...</div>
      </div>
    </div>
  );
}

export function ScrollToBottomButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      aria-label="Scroll to bottom"
      title="Scroll to bottom"
      data-slot="scroll-to-bottom"
      onClick={onClick}
      className="chat-fade-in absolute right-6 bottom-4 z-10 flex size-9 cursor-pointer items-center justify-center rounded-full border border-gray-200 bg-white shadow-md hover:bg-gray-50"
    >
      <ChevronDownIcon className="size-4" />
    </button>
  );
}

export interface PureMessagesProps {
  messages: Message[];
  status: ChatStatus;
  /** Room left free at the top for the header (and the context bar), in pixels. */
  topInset: number;
  /** Shown after the last message: the failure of the last reply. */
  after?: ReactNode;
}

function MessagesView({ messages, status, topInset, after }: PureMessagesProps) {
  const { containerRef, atBottom, scrollToBottom } = useSmartScroll();
  const last = messages.length - 1;
  const streaming = status === "streaming";
  const thinking = status === "submitted" && messages.length > 0 && messages[last]!.role === "user";
  return (
    <div className="relative min-h-0 flex-1">
      <div
        ref={containerRef}
        data-slot="chat-messages"
        role="log"
        aria-label="Messaggi"
        // The list keeps to its end by itself (useSmartScroll). The browser's scroll anchoring
        // would move it up when a reply above gets shorter as it is laid out again, which reads
        // as the user scrolling away from the end while the same render adds text below.
        className={cn("flex size-full flex-col gap-6 overflow-y-auto pb-4 [overflow-anchor:none]")}
        style={{ paddingTop: topInset }}
      >
        {messages.length === 0 && <Greeting />}
        {messages.map((message, index) => (
          <ViewBoundary
            key={message.id}
            name={`message ${message.id}`}
            message={MESSAGE_FAILED_TEXT}
            className="mx-auto w-full max-w-3xl px-4"
          >
            <PreviewMessage message={message} isLoading={streaming && index === last} />
          </ViewBoundary>
        ))}
        {thinking && <ThinkingMessage />}
        {after}
        <div aria-hidden className="min-h-6 shrink-0" />
      </div>
      {!atBottom && <ScrollToBottomButton onClick={scrollToBottom} />}
    </div>
  );
}

export const PureMessages = memo(MessagesView);
