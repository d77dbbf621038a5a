// Loading a chat: its stored messages and record, the placeholder while either is read, the title
// and the chat-wide collections; then the chat view.

import { useBoxAddress } from "@/core/box/BoxAddressContext";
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
