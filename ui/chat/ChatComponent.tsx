// The chat view: one chat's controller, the send and stop of its replies, and the active-generation
// record kept current while a reply runs. The message list and the input here are plain; the chat
// screen's own header, message views and input replace them.

import { memo, useCallback, useEffect, useMemo, type FormEvent } from "react";
import { Button } from "@/components/button";
import { SidebarTrigger } from "@/components/sidebar";
import { WrapperContent } from "@/components/WrapperContent";
import { createAuthenticatedSubmitOptions } from "@/core/api/auth";
import { useUserGetToolSettings } from "@/core/api/procedures/user";
import type { Chat } from "@/core/api/procedures/records";
import { useCallUtils } from "@/core/api/utils";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { useActiveGeneration } from "@/core/generation/ActiveGenerationProvider";
import { useDeepLink } from "@/core/session/DeepLinkProvider";
import { useContextSession } from "@/core/session/SessionProvider";
import { toast } from "@/core/shell/toast";
import { refreshAfterReply, type ChatVectors } from "./chat-data";
import { chatEndpoint, enabledToolsFrom } from "./chat-request";
import type { IncomingMessage, Message, MessagePart } from "./message";
import { useChat } from "./useChat";

export interface ChatComponentProps {
  chatId: string;
  /** The stored messages; undefined when they could not be read. */
  initialMessages: readonly IncomingMessage[] | undefined;
  record: Chat | null | undefined;
  title: string;
  vectors: ChatVectors;
  /** The request function; the platform's fetch unless a test needs another. */
  send?: typeof fetch;
}

export function ChatComponent({ chatId, initialMessages, record, title, vectors, send }: ChatComponentProps) {
  const { boxAddress } = useBoxAddress();
  const { token } = useDeepLink();
  const { session } = useContextSession();
  const utils = useCallUtils();
  const userTools = useUserGetToolSettings();
  const { activeChatId, activeAbortController, setActiveGeneration } = useActiveGeneration();
  const chat = useChat(chatEndpoint(boxAddress), chatId, initialMessages, send);
  const { controller, status } = chat;
  const busy = status === "submitted" || status === "streaming";

  const submit = useCallback(async () => {
    if (controller.getSnapshot().input === "") return;
    let headers: Record<string, string>;
    try {
      ({ headers } = await createAuthenticatedSubmitOptions(token, {}));
    } catch {
      toast.error("Authentication failed. Please try again.");
      return;
    }
    const abortController = new AbortController();
    setActiveGeneration(chatId, abortController);
    const selection = vectors.selection;
    await controller.submit({
      abortController,
      headers,
      body: {
        id: chatId,
        user: String(session?.user?.id ?? ""),
        boxAddress,
        enabledTools: enabledToolsFrom(record?.toolSettings ?? userTools.data),
        vector: [...selection],
        chatVectors: [...selection],
      },
      onResponse: () => console.log(`Chat ${chatId}: reply started`),
      onFinish: () => {
        void refreshAfterReply(utils, chatId);
        setActiveGeneration(null, null);
      },
      onError: () => setActiveGeneration(null, null),
    });
  }, [
    controller,
    token,
    setActiveGeneration,
    chatId,
    vectors.selection,
    session,
    boxAddress,
    record,
    userTools.data,
    utils,
  ]);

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

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void submit();
  };

  return (
    <div data-slot="chat" data-status={status} className="relative flex h-svh w-full flex-col">
      <header className="absolute inset-x-0 top-0 z-10 flex h-[60px] items-center gap-3 border-b border-gray-100 bg-white px-3">
        <SidebarTrigger />
        <h1 className="truncate text-sm font-medium text-gray-900">{title}</h1>
      </header>
      <WrapperContent className="min-h-0">
        <MessageList messages={chat.messages} />
        <form onSubmit={onSubmit} className="mx-auto flex w-full gap-2 px-4 pb-6 md:max-w-3xl">
          <textarea
            aria-label="Messaggio"
            className="min-h-12 flex-1 resize-none rounded-xl border border-gray-200 p-3 text-sm"
            value={chat.input}
            onChange={(event) => chat.setInput(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== "Enter" || event.shiftKey) return;
              event.preventDefault();
              if (status === "ready") void submit();
            }}
          />
          {busy ? (
            <Button type="button" variant="outline" onClick={chat.stop}>
              Stop
            </Button>
          ) : (
            <Button type="submit">Invia</Button>
          )}
        </form>
      </WrapperContent>
    </div>
  );
}

function MessageList({ messages }: { messages: Message[] }) {
  return (
    <ol
      aria-label="Messaggi"
      data-slot="chat-messages"
      className="flex flex-1 flex-col gap-3 overflow-y-auto px-4 pt-20"
    >
      {messages.map((message) => (
        <ChatMessage key={message.id} message={message} />
      ))}
    </ol>
  );
}

/** One message; rebuilt only when that message changed. */
const ChatMessage = memo(function ChatMessage({ message }: { message: Message }) {
  return (
    <li data-slot="chat-message" data-role={message.role} className="mx-auto w-full md:max-w-3xl">
      {message.parts.map((part, index) => (
        <MessagePartView key={index} part={part} />
      ))}
    </li>
  );
});

function MessagePartView({ part }: { part: MessagePart }) {
  const shown = useMemo(() => describePart(part), [part]);
  if (shown === null) return null;
  return (
    <div data-part={part.type} {...shown.attributes} className="whitespace-pre-wrap text-sm text-gray-900">
      {shown.text}
    </div>
  );
}

function describePart(part: MessagePart): { text: string; attributes?: Record<string, string> } | null {
  switch (part.type) {
    case "text":
      return { text: part.text };
    case "reasoning":
      return { text: part.reasoning };
    case "tool-invocation": {
      const { toolName, state, toolCallId } = part.toolInvocation;
      return { text: toolName, attributes: { "data-tool-state": state, "data-tool-call-id": toolCallId } };
    }
    case "source":
      return { text: typeof part.source.url === "string" ? part.source.url : "" };
    case "file":
      return { text: part.mimeType };
    case "image":
      return { text: part.image };
    case "step-start":
      return null;
  }
}
