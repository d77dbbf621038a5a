// Loading a chat: its stored messages and record, the placeholder while either is read, the title
// and the chat-wide collections; then the chat view.

import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { ErrorLine, failureText } from "@/core/errors";
import { ChatSkeleton, ExistingChatSkeleton } from "@/core/shell/skeletons";
import { ChatComponent } from "./ChatComponent";
import { useChatRecord, useChatVectors, useRenameChat } from "./chat-data";
import { useInputAttachments } from "./useInputAttachments";

export interface ChatIndexProps {
  chatId: string;
  /** The request function; the platform's fetch unless a test needs another. */
  send?: typeof fetch;
}

export function ChatIndex({ chatId, send }: ChatIndexProps) {
  const { boxAddress } = useBoxAddress();
  const chat = useChatRecord(chatId);
  const vectors = useChatVectors(chatId, chat.record, chat.toBeCreated);
  const rename = useRenameChat(chatId, chat.toBeCreated);
  const attachments = useInputAttachments(chatId);

  // A conversation that could not be read is never shown as empty, and nothing is sent on it: the
  // next send would store the new exchange in place of the messages the box holds.
  if (chat.failure) return <ChatReadFailed message={failureText(chat.failure.error)} onRetry={chat.failure.retry} />;
  if (chat.loading) return chat.empty ? <ChatSkeleton /> : <ExistingChatSkeleton />;
  if (boxAddress === "") return null;
  return (
    <ChatComponent
      chatId={chatId}
      initialMessages={chat.storedMessages}
      record={chat.record}
      recordLoading={chat.loading}
      title={chat.title}
      vectors={vectors}
      onRename={rename}
      attachments={attachments}
      onDropFiles={attachments.addFiles}
      send={send}
    />
  );
}

/** The chat page while its messages or its record could not be read. */
export function ChatReadFailed({ message, onRetry }: { message: string; onRetry: () => void }) {
  return (
    <div data-slot="chat-read-failed" className="mx-auto flex h-svh w-full max-w-3xl flex-col justify-center px-4">
      <ErrorLine message={message} onRetry={onRetry} />
    </div>
  );
}
