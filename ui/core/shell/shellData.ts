// What the shell reads and changes on the servers: the session, the recent chats and documents,
// and the actions of the sidebar. Every server access of the shell goes through this file.
import { useCallback } from "react";
import { useNavigate } from "react-router";
import { prefetchChat, startNewChat } from "@/core/api/cache-patterns";
import { chatApi, useChatDeleteChat, useChatGetLast } from "@/core/api/procedures/chat";
import { useEditorDelete, useEditorGetLast } from "@/core/api/procedures/editor";
import { useCallUtils } from "@/core/api/utils";
import { useContextSession } from "@/core/session/SessionProvider";
import type { SessionStatus, SessionUser } from "@/core/session/session-record";
import type { RecentEntry, RecentSource } from "@/core/shell/recent";

export interface ShellSession {
  status: SessionStatus;
  user: SessionUser | undefined;
}

/** The signed-in user and the session's status, as the session gate and the sidebar need them. */
export function useShellSession(): ShellSession {
  const { session, status } = useContextSession();
  return { status, user: session?.user };
}

/** `chat.getLast` and `editor.getLast`; each is undefined until it has loaded. */
export function useRecentSources(): {
  chats: readonly RecentSource[] | undefined;
  documents: readonly RecentSource[] | undefined;
} {
  const chats = useChatGetLast();
  const documents = useEditorGetLast();
  return { chats: chats.data, documents: documents.data };
}

/** Pointing at a chat prefetches its record and messages. */
export function usePrefetchChat(): (chatId: string) => void {
  const utils = useCallUtils();
  return useCallback(
    (chatId: string) => {
      prefetchChat(utils, chatId).catch((error: unknown) => console.warn("Prefetching the chat failed:", error));
    },
    [utils],
  );
}

/**
 * Deletes a recent chat (`chat.deleteChat`) or document (`editor.delete`). Resolves after the box
 * has answered; the recent lists are invalidated by the procedures' own cache effects.
 */
export function useDeleteRecent(): (entry: RecentEntry) => Promise<unknown> {
  const utils = useCallUtils();
  const deleteChat = useChatDeleteChat();
  const deleteDocument = useEditorDelete({
    // From the sidebar a document's deletion also drops what a chat of that id had cached.
    onSuccess: (result) => {
      if (!result?.id) return;
      void utils.invalidate(chatApi.getChat, result.id);
      void utils.invalidate(chatApi.getMessage, result.id);
    },
  });
  const deleteChatAsync = deleteChat.mutateAsync;
  const deleteDocumentAsync = deleteDocument.mutateAsync;
  return useCallback(
    (entry: RecentEntry) => (entry.type === "chat" ? deleteChatAsync(entry.id) : deleteDocumentAsync(entry.id)),
    [deleteChatAsync, deleteDocumentAsync],
  );
}

/** "Nuova chat": a fresh identifier from the box, then its chat screen; nothing without one. */
export function useStartNewChat(): () => Promise<void> {
  const utils = useCallUtils();
  const navigate = useNavigate();
  return useCallback(async () => {
    try {
      const id = await startNewChat(utils);
      if (typeof id === "string" && id !== "") void navigate(`/inter/chat/${id}`);
    } catch (error) {
      console.error("Starting a new chat failed:", error);
    }
  }, [utils, navigate]);
}
