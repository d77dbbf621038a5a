// /inter/chat/:chatId/settings: the chat's settings page.

import { useEffect } from "react";
import { useParams } from "react-router";
import { useChatGetChat } from "@/core/api/procedures/chat";
import { ErrorLine, failureText } from "@/core/errors";
import { ChatSettingsSkeleton } from "@/core/shell/skeletons";
import { Setting } from "./Setting";

export function ChatSettingWrapper() {
  const { chatId } = useParams();
  if (!chatId) return null;
  return <ChatSettingPage key={chatId} chatId={chatId} />;
}

function ChatSettingPage({ chatId }: { chatId: string }) {
  const chat = useChatGetChat(chatId);
  const { error } = chat;
  useEffect(() => {
    if (error) console.error("[ChatSettingWrapper] Error loading chat:", error);
  }, [error]);

  if (chat.isPending) return <ChatSettingsSkeleton />;
  // Without the record there is no form: a save would write defaults over the chat the box holds.
  if (chat.isError)
    return (
      <div data-slot="chat-setting" className="p-6">
        <ErrorLine message={failureText(chat.error)} onRetry={() => void chat.refetch()} />
      </div>
    );
  return <Setting chatId={chatId} record={chat.data} />;
}

export default ChatSettingWrapper;
