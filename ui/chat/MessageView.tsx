// One message of the conversation: its role's layout and icon, its attachments, then each part.
// Memoised so that a streaming reply rebuilds only itself.

import { AtSignIcon, PaperclipIcon, SparklesIcon, WrenchIcon } from "lucide-react";
import { memo } from "react";
import { cn } from "@/components/utils";
import { Markdown } from "./Markdown";
import { MessageReasoning } from "./MessageReasoning";
import { ToolInvocationView } from "./ToolInvocationView";
import type { Attachment, Message, MessagePart, ToolInvocationPart } from "./message";
import { sameMessageView, samePart } from "./message-memo";

export interface MessageViewProps {
  message: Message;
  /** The status is "streaming" and this is the last message. */
  isLoading: boolean;
}

/**
 * A tile of an attachment the message carried. The attachments' own tiles (with previews and
 * processing status) take this place once they exist; a sent attachment always shows as done.
 */
export function SentAttachmentTile({ attachment }: { attachment: Attachment }) {
  const vector = attachment.contentType === "application/x-vector-context";
  const Icon = vector ? AtSignIcon : PaperclipIcon;
  return (
    <div
      data-slot="attachment-tile"
      data-status="completed"
      className="flex max-w-60 items-center gap-1.5 rounded-lg border border-gray-200 bg-white px-2 py-1 text-xs text-gray-700"
    >
      <Icon className="size-3.5 shrink-0" aria-hidden />
      <span className="truncate">{attachment.name ?? attachment.url}</span>
    </div>
  );
}

/** A tool invocation, rebuilt by the same rule as its message: call id, tool name, state, result. */
const ToolPart = memo(
  function ToolPart({ part, isLoading }: { part: ToolInvocationPart; isLoading: boolean }) {
    const { toolInvocation } = part;
    return (
      // Keyed by state, so the view fades in again whenever the invocation moves on.
      <div
        key={toolInvocation.state}
        data-part="tool-invocation"
        data-tool-name={toolInvocation.toolName}
        data-tool-state={toolInvocation.state}
        data-tool-call-id={toolInvocation.toolCallId}
        className="chat-fade-in"
      >
        <ToolInvocationView toolInvocation={toolInvocation} isLoading={isLoading} />
      </div>
    );
  },
  (prev, next) => prev.isLoading === next.isLoading && samePart(prev.part, next.part),
);

/** Shown in place of a stored part the client cannot read. */
export const UNREADABLE_PART_TEXT = "Questa parte del messaggio non è leggibile.";

function PartView({ part, message, isLoading }: { part: MessagePart; message: Message; isLoading: boolean }) {
  switch (part.type) {
    case "reasoning":
      return <MessageReasoning isLoading={isLoading} reasoning={part.reasoning} />;
    case "image":
      return <img src={part.image} alt="" data-part="image" className="max-w-[300px] rounded-lg" />;
    case "text":
      return (
        <div
          data-part="text"
          className={cn(
            "flex flex-col gap-4",
            message.role === "user" && "rounded-xl bg-blue-600 px-3 py-2 text-white [&_a]:text-white [&_a]:underline",
          )}
        >
          <Markdown streaming={isLoading}>{part.text}</Markdown>
        </div>
      );
    case "tool-invocation":
      return <ToolPart part={part} isLoading={isLoading} />;
    case "unreadable":
      return (
        <p data-part="unreadable" className="text-sm text-gray-500 italic">
          {UNREADABLE_PART_TEXT}
        </p>
      );
    default:
      // "source", "file" and "step-start" show nothing.
      return null;
  }
}

function MessageViewImpl({ message, isLoading }: MessageViewProps) {
  const isUser = message.role === "user";
  const usesTools = (message.toolInvocations?.length ?? 0) > 0;
  const attachments = Array.isArray(message.experimental_attachments) ? message.experimental_attachments : [];
  return (
    <div
      data-slot="chat-message"
      data-role={message.role}
      data-message-id={message.id}
      className="chat-fade-in mx-auto w-full max-w-3xl px-4"
    >
      <div className={cn("flex w-full gap-4", isUser && "ml-auto w-fit max-w-2xl")}>
        {!isUser && (
          <div
            data-slot="assistant-icon"
            data-icon={usesTools ? "wrench" : "sparkles"}
            className="flex size-8 shrink-0 items-center justify-center rounded-full ring-1 ring-gray-200"
          >
            {usesTools ? (
              <WrenchIcon className="size-3.5" aria-hidden />
            ) : (
              <SparklesIcon className="size-3.5" aria-hidden />
            )}
          </div>
        )}
        <div className="flex w-full min-w-0 flex-col gap-3">
          {attachments.length > 0 && (
            <div data-slot="message-attachments" className="flex flex-row flex-wrap justify-end gap-2">
              {attachments.map((attachment, index) => (
                <SentAttachmentTile key={`${attachment.url}-${index}`} attachment={attachment} />
              ))}
            </div>
          )}
          {message.parts.map((part, index) => (
            <PartView key={index} part={part} message={message} isLoading={isLoading} />
          ))}
        </div>
      </div>
    </div>
  );
}

/** Rebuilt only when its loading flag, id, number of parts or one of its parts changed. */
export const PreviewMessage = memo(MessageViewImpl, sameMessageView);
