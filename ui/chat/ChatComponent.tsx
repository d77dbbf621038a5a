// The chat view: one chat's controller and its screen, the header with the title, the context bar,
// the message list and the input; the send and stop of its replies, and the active-generation
// record kept current while a reply runs.

import { useCallback, useEffect, useRef } from "react";
import { ErrorLine } from "@/core/errors";
import { useVectorGetAll } from "@/core/api/procedures/vector";
import type { Chat } from "@/core/api/procedures/records";
import { useCallUtils } from "@/core/api/utils";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { useActiveGeneration } from "@/core/generation/ActiveGenerationProvider";
import { useContextSession } from "@/core/session/SessionProvider";
import { ChatHeader } from "./ChatHeader";
import { ContestoSubheader } from "./ContestoSubheader";
import { PureMessages } from "./Messages";
import { PureMultimodalInput, type InputAttachments, type InputSubmit } from "./MultimodalInput";
import { refreshAfterReply, type ChatVectors } from "./chat-data";
import { chatEndpoint } from "./chat-request";
import type { IncomingMessage } from "./message";
import { useChat } from "./useChat";
import { ToolChatContext } from "./tools/common";
import { AttachmentDropZone } from "./useInputAttachments";
import "./chat.css";

export interface ChatComponentProps {
  chatId: string;
  /** The stored messages; undefined when they could not be read. */
  initialMessages: readonly IncomingMessage[] | undefined;
  record: Chat | null | undefined;
  recordLoading?: boolean;
  title: string;
  vectors: ChatVectors;
  /** Renames the chat (creating it when it does not exist yet). */
  onRename: (name: string) => Promise<void>;
  /** What attachments give the input; none until they are offered. */
  attachments?: InputAttachments;
  /** Takes files dropped or pasted onto the input; without it the input takes none. */
  onDropFiles?: (files: readonly File[]) => void;
  /** The request function; the platform's fetch unless a test needs another. */
  send?: typeof fetch;
}

/** Room the header (60 px) and, with a chat-wide selection, the context bar leave above the list. */
export function listTopInset(chatSelectionSize: number): number {
  return chatSelectionSize > 0 ? 144 : 80;
}

export function ChatComponent(props: ChatComponentProps) {
  const {
    chatId,
    initialMessages,
    record,
    recordLoading = false,
    title,
    vectors,
    onRename,
    attachments,
    onDropFiles,
    send,
  } = props;
  const { boxAddress } = useBoxAddress();
  const { session } = useContextSession();
  const utils = useCallUtils();
  const collections = useVectorGetAll().data;
  const { activeChatId, activeAbortController, setActiveGeneration } = useActiveGeneration();
  const chat = useChat(chatEndpoint(boxAddress), chatId, initialMessages, send);
  const { controller, status } = chat;
  const busy = status === "submitted" || status === "streaming";
  const userId = String(session?.user?.id ?? "");

  const lastSubmit = useRef<InputSubmit | null>(null);
  const submit = useCallback(
    (what: InputSubmit) => {
      const { attachments: sent, members, headers } = what;
      if (controller.getSnapshot().input === "") return;
      lastSubmit.current = what;
      const abortController = new AbortController();
      setActiveGeneration(chatId, abortController);
      void controller.submit({
        abortController,
        headers,
        attachments: sent,
        body: { id: chatId, user: userId, boxAddress, ...members },
        onResponse: () => console.log(`Chat ${chatId}: reply started`),
        onFinish: () => {
          void refreshAfterReply(utils, chatId);
          setActiveGeneration(null, null);
        },
        onError: () => setActiveGeneration(null, null),
      });
    },
    [controller, setActiveGeneration, chatId, userId, boxAddress, utils],
  );

  // While the reply runs, this chat stays the active one; another chat made active stops it.
  useEffect(() => {
    if (!busy) return;
    const handle = controller.cancelHandle;
    if (activeChatId !== null && activeChatId !== chatId) {
      console.log(`Different chat detected: stopping generation from chat ${activeChatId}`);
      controller.stop();
    } else if (activeChatId !== chatId || activeAbortController !== handle) {
      setActiveGeneration(chatId, handle);
    }
  }, [busy, activeChatId, activeAbortController, chatId, controller, setActiveGeneration]);

  useEffect(
    () => () => {
      const { status: now } = controller.getSnapshot();
      if (now === "submitted" || now === "streaming") {
        console.log(`Chat ${chatId} unmounting while generating - marking for potential cleanup`);
      }
    },
    [controller, chatId],
  );

  // A failed reply: sends the same message again in place of the failed exchange.
  const retry = useCallback(() => {
    const { messages } = controller.getSnapshot();
    const last = messages.findLastIndex((m) => m.role === "user");
    if (last < 0 || !lastSubmit.current) return;
    const question = messages[last]!;
    controller.setMessages(messages.slice(0, last));
    controller.setInput(question.content);
    submit(lastSubmit.current);
  }, [controller, submit]);
  const lastMessage = chat.messages.at(-1);
  const failure =
    status === "error" ? (
      <ReplyFailed
        message={replyFailureText(chat.error)}
        interrupted={lastMessage?.role === "assistant"}
        onRetry={lastSubmit.current ? retry : undefined}
      />
    ) : null;

  const inputView = (
    <PureMultimodalInput
      chatId={chatId}
      record={record}
      recordLoading={recordLoading}
      status={status}
      input={chat.input}
      setInput={chat.setInput}
      hasMessages={chat.messages.length > 0}
      collections={collections}
      chatSelection={vectors.selection}
      onChatSelectionChange={vectors.change}
      onSubmit={submit}
      onStop={chat.stop}
      attachments={attachments}
    />
  );

  return (
    <div data-slot="chat" data-status={status} className="relative flex h-svh w-full min-w-0 flex-col bg-white">
      <div className="absolute inset-x-0 top-0 z-20">
        <ChatHeader chatId={chatId} title={title} onRename={onRename} />
        <ContestoSubheader
          selection={vectors.selection}
          collections={collections}
          removing={vectors.removing}
          onRemove={vectors.remove}
        />
      </div>
      <ToolChatContext.Provider value={chatId}>
        <PureMessages
          messages={chat.messages}
          status={status}
          topInset={listTopInset(vectors.selection.length)}
          after={failure}
        />
      </ToolChatContext.Provider>
      <div className="mx-auto w-full px-4 pb-4 md:max-w-3xl md:pb-6">
        {onDropFiles ? (
          <AttachmentDropZone onFiles={onDropFiles} disabled={status !== "ready"}>
            {inputView}
          </AttachmentDropZone>
        ) : (
          inputView
        )}
      </div>
    </div>
  );
}

/** Said when a reply failed without a text of the box's own, or the connection went. */
export const REPLY_FAILED_TEXT = "Impossibile ottenere una risposta.";

/** The box's text of a failed reply; the fixed text for a lost connection or no text at all. */
export function replyFailureText(error: Error | undefined): string {
  if (!error || error instanceof TypeError) return REPLY_FAILED_TEXT;
  return error.message.trim() || REPLY_FAILED_TEXT;
}

function ReplyFailed({
  message,
  interrupted,
  onRetry,
}: {
  message: string;
  interrupted: boolean;
  onRetry: (() => void) | undefined;
}) {
  return (
    <div data-slot="reply-failed" className="mx-auto flex w-full max-w-3xl flex-col gap-2 px-4">
      {interrupted && <p className="text-xs text-gray-500 italic">Risposta interrotta.</p>}
      <ErrorLine message={message} onRetry={onRetry} />
    </div>
  );
}
