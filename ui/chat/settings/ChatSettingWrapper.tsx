// /inter/chat/:chatId/settings: the chat's settings page.

import { useEffect } from "react";
import { useParams } from "react-router";
import { useChatGetChat } from "@/core/api/procedures/chat";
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
  return <Setting chatId={chatId} record={chat.data} />;
}

export default ChatSettingWrapper;
