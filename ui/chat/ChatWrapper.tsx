// The chat page: which chat is open. A chat id in the route opens that chat; "/" opens a fresh id
// from the box in place. Moving to another chat cancels the reply running for a different one.

import { useEffect, useRef } from "react";
import { useParams } from "react-router";
import { useChatBson } from "@/core/api/procedures/chat";
import { useActiveGeneration } from "@/core/generation/ActiveGenerationProvider";
import { useContextSession } from "@/core/session/SessionProvider";
import { ChatSkeleton } from "@/core/shell/skeletons";
import { ChatIndex, ChatReadFailed } from "./ChatIndex";
import { failureText } from "@/core/errors";
import { LoadingScreen } from "./LoadingScreen";

export interface ChatWrapperProps {
  /** The request function; the platform's fetch unless a test needs another. */
  send?: typeof fetch;
}

export function ChatWrapper({ send }: ChatWrapperProps) {
  const { chatId: routeChatId } = useParams();
  const { status } = useContextSession();
  const signedIn = status === "authenticated";
  const atHome = routeChatId === undefined;
  // The fresh id stays until a new-chat action asks for another, so "/" keeps showing the same chat.
  const fresh = useChatBson(undefined, {
    enabled: atHome && signedIn,
    staleTime: Infinity,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  });
  const openChatId = routeChatId ?? (signedIn ? fresh.data : undefined);

  const { activeChatId, abortActiveGeneration } = useActiveGeneration();
  // Only a change of the open chat decides; the record is read as it stands at that moment.
  const active = useRef(activeChatId);
  active.current = activeChatId;
  const shown = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (openChatId === undefined) return;
    const before = shown.current;
    shown.current = openChatId;
    if (before === undefined || before === openChatId) return;
    if (active.current !== null && active.current !== openChatId) {
      console.log(`Switching from chat ${before} to ${openChatId} - aborting generation`);
      abortActiveGeneration();
    }
  }, [openChatId, abortActiveGeneration]);

  if (openChatId !== undefined) return <ChatIndex key={openChatId} chatId={openChatId} send={send} />;
  if (atHome && signedIn && fresh.isPending) return <LoadingScreen />;
  if (atHome && signedIn && fresh.isError)
    return <ChatReadFailed message={failureText(fresh.error)} onRetry={() => void fresh.refetch()} />;
  return <ChatSkeleton />;
}

export default ChatWrapper;
