// Box, group `chat`: conversations, fresh identifiers, link previews.

import { z } from "zod";
import { anyResult, chatShape, storedMessageShape, withIdShape } from "./records";
import {
  afterSuccess,
  defineMutation,
  defineQuery,
  isPresentId,
  useCallMutation,
  useCallQuery,
  type CallMutationConfig,
  type CallQueryConfig,
} from "../procedure";
import { useCallUtils } from "../utils";
import type { Chat, ChatSummary, StoredMessage, ToolFlags } from "./records";

export interface CreateCustomChatInput {
  id: string;
  name?: string;
}

export interface SetChatInput {
  chatId: string;
  name?: string;
  color?: number;
  modelId?: string;
  vectorId?: string[];
  personality?: string;
}

export interface UpdateChatToolSettingsInput {
  chatId: string;
  settings: Partial<ToolFlags>;
}

/** Link preview: the chat reads `og`, the editor's hover card the top-level fields. */
export interface LinkPreview {
  og?: { url?: string; site_name?: string; image?: string; description?: string } | null;
  title?: string | null;
  description?: string | null;
  image?: string | null;
  [member: string]: unknown;
}

export const chatApi = {
  /** A fresh identifier; each distinct key has its own cached one. */
  bson: defineQuery<string | void, string>("chat.bson", z.string().min(1)),
  bsonmutation: defineMutation<void, string>("chat.bsonmutation", z.string().min(1)),
  getLast: defineQuery<void, ChatSummary[]>("chat.getLast", z.array(z.unknown())),
  /** The chat, or nothing while it does not exist yet. */
  getChat: defineQuery<string, Chat | null | undefined>("chat.getChat", chatShape.nullish(), { accepts: isPresentId }),
  getMessage: defineQuery<string, StoredMessage[]>("chat.getMessage", z.array(storedMessageShape), {
    accepts: isPresentId,
  }),
  createCustomChat: defineMutation<CreateCustomChatInput, unknown>("chat.createCustomChat", anyResult),
  setChat: defineMutation<SetChatInput, unknown>("chat.setChat", anyResult),
  deleteChat: defineMutation<string, { id: string }>("chat.deleteChat", withIdShape),
  updateToolSettings: defineMutation<UpdateChatToolSettingsInput, unknown>("chat.updateToolSettings", anyResult),
  getOg: defineQuery<{ url: string }, LinkPreview>(
    "chat.getOg",
    z.looseObject({
      og: z
        .looseObject({
          url: z.string().nullish(),
          site_name: z.string().nullish(),
          image: z.string().nullish(),
          description: z.string().nullish(),
        })
        .nullish(),
      title: z.string().nullish(),
      description: z.string().nullish(),
      image: z.string().nullish(),
    }),
  ),
} as const;

/** A failed `chat.createCustomChat` that means the chat exists already. */
export function isChatAlreadyCreated(error: unknown): boolean {
  if (!(error instanceof Error)) return false;
  const data = (error as { data?: { code?: unknown } | null }).data;
  return data?.code === "INTERNAL_SERVER_ERROR" && error.message.includes("Unique constraint failed");
}

export function useChatBson<TData = string>(key?: string, config?: CallQueryConfig<string, TData>) {
  return useCallQuery(chatApi.bson, key, config);
}

export function useChatBsonmutation(config?: CallMutationConfig<void, string>) {
  return useCallMutation(chatApi.bsonmutation, config);
}

export function useChatGetLast<TData = ChatSummary[]>(config?: CallQueryConfig<ChatSummary[], TData>) {
  return useCallQuery(chatApi.getLast, undefined, config);
}

export function useChatGetChat<TData = Chat | null | undefined>(
  chatId: string | null | undefined,
  config?: CallQueryConfig<Chat | null | undefined, TData>,
) {
  return useCallQuery(chatApi.getChat, chatId ?? "", config);
}

export function useChatGetMessage<TData = StoredMessage[]>(
  chatId: string | null | undefined,
  config?: CallQueryConfig<StoredMessage[], TData>,
) {
  return useCallQuery(chatApi.getMessage, chatId ?? "", config);
}

/** On success also invalidates `chat.getChat` of that id and `chat.getLast`. */
export function useChatCreateCustomChat(config?: CallMutationConfig<CreateCustomChatInput, unknown>) {
  const utils = useCallUtils();
  return useCallMutation(
    chatApi.createCustomChat,
    afterSuccess(config, (_result, input) =>
      Promise.all([utils.invalidate(chatApi.getChat, input.id), utils.invalidate(chatApi.getLast)]),
    ),
  );
}

/** On success also invalidates `chat.getChat` of that id and `chat.getLast`. */
export function useChatSetChat(config?: CallMutationConfig<SetChatInput, unknown>) {
  const utils = useCallUtils();
  return useCallMutation(
    chatApi.setChat,
    afterSuccess(config, (_result, input) =>
      Promise.all([utils.invalidate(chatApi.getChat, input.chatId), utils.invalidate(chatApi.getLast)]),
    ),
  );
}

/** On success also invalidates `chat.getChat`, `chat.getLast` and `chat.getMessage` of that id. */
export function useChatDeleteChat(config?: CallMutationConfig<string, { id: string }>) {
  const utils = useCallUtils();
  return useCallMutation(
    chatApi.deleteChat,
    afterSuccess(config, (_result, chatId) =>
      Promise.all([
        utils.invalidate(chatApi.getChat, chatId),
        utils.invalidate(chatApi.getLast),
        utils.invalidate(chatApi.getMessage, chatId),
      ]),
    ),
  );
}

export function useChatUpdateToolSettings(config?: CallMutationConfig<UpdateChatToolSettingsInput, unknown>) {
  return useCallMutation(chatApi.updateToolSettings, config);
}

/** The editor's hover card reads it on demand: pass `{ enabled: false }` and call `refetch`. */
export function useChatGetOg<TData = LinkPreview>(url: string, config?: CallQueryConfig<LinkPreview, TData>) {
  return useCallQuery(chatApi.getOg, { url }, config);
}
