// What the chat page reads and changes on the box besides the chat request itself: the chat's
// record and stored messages, its name, its chat-wide collections, and the refresh after a reply.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  chatApi,
  useChatCreateCustomChat,
  useChatGetChat,
  useChatGetMessage,
  useChatSetChat,
} from "@/core/api/procedures/chat";
import type { Chat } from "@/core/api/procedures/records";
import type { CallUtils } from "@/core/api/utils";
import type { IncomingMessage } from "./message";

/** How long removing a collection from a chat not yet created shows the busy state. */
export const LOCAL_REMOVAL_BUSY_MS = 300;

export interface ChatRecordState {
  record: Chat | null | undefined;
  /** The stored messages once read; undefined while pending or when the read failed. */
  storedMessages: IncomingMessage[] | undefined;
  /** The record read has finished and returned nothing. */
  toBeCreated: boolean;
  /** To be created, or without stored messages. */
  empty: boolean;
  /** Either read is still pending. */
  loading: boolean;
  /** The first failed read (messages, then record); nothing may be written on the chat meanwhile. */
  failure: { error: unknown; retry: () => void } | undefined;
  title: string;
}

/** The title the header shows: "Loading...", the name, or "Nuova chat" without record or name. */
export function chatTitle(loading: boolean, record: Chat | null | undefined): string {
  if (loading) return "Loading...";
  return record?.name ?? "Nuova chat";
}

export function useChatRecord(chatId: string): ChatRecordState {
  const messagesRead = useChatGetMessage(chatId);
  const recordRead = useChatGetChat(chatId);
  const storedMessages = messagesRead.isSuccess ? (messagesRead.data as IncomingMessage[]) : undefined;
  const record = recordRead.data;
  const toBeCreated = recordRead.isSuccess && (record === null || record === undefined);
  const empty = toBeCreated || storedMessages?.length === 0;
  const failed = messagesRead.isError ? messagesRead : recordRead.isError ? recordRead : undefined;
  const refetchMessages = messagesRead.refetch;
  const refetchRecord = recordRead.refetch;
  const retry = useCallback(() => {
    void refetchMessages();
    void refetchRecord();
  }, [refetchMessages, refetchRecord]);
  return {
    record,
    storedMessages,
    toBeCreated,
    empty,
    loading: messagesRead.isPending || recordRead.isPending,
    failure: failed ? { error: failed.error, retry } : undefined,
    title: chatTitle(recordRead.isPending, record),
  };
}

/**
 * Renames the chat as typed: a chat still to be created is created with that name, an existing one
 * is renamed. The procedures' own cache effects refresh the record and the recent list.
 */
export function useRenameChat(chatId: string, toBeCreated: boolean): (name: string) => Promise<void> {
  const create = useChatCreateCustomChat().mutateAsync;
  const rename = useChatSetChat().mutateAsync;
  return useCallback(
    async (name: string) => {
      if (toBeCreated) await create({ id: chatId, name });
      else await rename({ chatId, name });
    },
    [chatId, toBeCreated, create, rename],
  );
}

function logVectorFailure(error: unknown): void {
  console.warn("Vector update error (expected for new chats):", error instanceof Error ? error.message : String(error));
}

export interface ChatVectors {
  /** The chat-wide collection ids. */
  selection: string[];
  /** Replaces the selection and sends it to the box. */
  change: (ids: string[]) => void;
  /** Removes one collection from the selection. */
  remove: (id: string) => void;
  /** True while a removal is being saved. */
  removing: boolean;
}

/**
 * The chat-wide collections: they start from the record's `vectorId` and follow the record when it
 * changes; local changes are sent with `chat.setChat`, whose failure (expected while the chat does
 * not exist yet) is logged only, the selection staying as chosen.
 */
export function useChatVectors(chatId: string, record: Chat | null | undefined, toBeCreated: boolean): ChatVectors {
  const fromRecord = record?.vectorId ?? null;
  const recordKey = JSON.stringify(fromRecord ?? []);
  const [selection, setSelection] = useState<string[]>(() => fromRecord ?? []);
  const [removing, setRemoving] = useState(false);
  const latestRecord = useRef(fromRecord);
  latestRecord.current = fromRecord;

  useEffect(() => {
    setSelection(latestRecord.current ?? []);
  }, [recordKey]);

  const save = useChatSetChat().mutateAsync;

  const change = useCallback(
    (ids: string[]) => {
      setSelection(ids);
      save({ chatId, vectorId: ids }).catch(logVectorFailure);
    },
    [chatId, save],
  );

  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const remove = useCallback(
    (id: string) => {
      const rest = selection.filter((v) => v !== id);
      setSelection(rest);
      setRemoving(true);
      if (toBeCreated) {
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setRemoving(false), LOCAL_REMOVAL_BUSY_MS);
        return;
      }
      save({ chatId, vectorId: rest })
        .catch(logVectorFailure)
        .finally(() => setRemoving(false));
    },
    [chatId, save, selection, toBeCreated],
  );

  return useMemo(() => ({ selection, change, remove, removing }), [selection, change, remove, removing]);
}

/** After a finished reply: the chat's record (its name may be new) and the recent list. */
export function refreshAfterReply(utils: CallUtils, chatId: string): Promise<unknown> {
  return Promise.all([utils.invalidate(chatApi.getChat, chatId), utils.invalidate(chatApi.getLast)]);
}
