// The cache patterns screens repeat around changes: optimistic change, temporary record, fresh
// identifier, prefetch.

import {
  useCallMutation,
  type CallMutationConfig,
  type CallMutationResult,
  type MutationProcedure,
  type QueryProcedure,
} from "./procedure";
import { chatApi } from "./procedures/chat";
import { useCallUtils, type CallUtils } from "./utils";

// ---------------------------------------------------------------------------------------------
// Optimistic change

/** One cached entry a change is expected to alter, and how. */
export interface OptimisticChange {
  /** Stops in-flight fetches of the entry, keeps a copy and writes the expected value. */
  apply(utils: CallUtils): Promise<OptimisticWrite>;
}

export interface OptimisticWrite {
  /** Writes the kept copy back. */
  restore(): void;
  /** Marks the entry stale so that the server's truth replaces the guess. */
  invalidate(): Promise<void>;
}

/**
 * Describes an optimistic write to one entry. `update` receives the cached value; an entry that
 * was never fetched is left alone.
 */
export function optimisticChange<I, R>(
  procedure: QueryProcedure<I, R>,
  input: I,
  update: (old: R) => R,
): OptimisticChange {
  return {
    async apply(utils) {
      await utils.cancel(procedure, input);
      const copy = utils.getData(procedure, input);
      if (copy !== undefined) utils.setData(procedure, input, (old) => (old === undefined ? old : update(old)));
      return {
        restore: () => {
          if (copy !== undefined) utils.setData(procedure, input, () => copy);
        },
        invalidate: () => utils.invalidate(procedure, input),
      };
    },
  };
}

/** The writes made before one change, undone on failure and replaced by fresh reads when settled. */
export interface OptimisticContext {
  writes: OptimisticWrite[];
}

export type OptimisticMutationConfig<TInput, TResult> = Omit<
  CallMutationConfig<TInput, TResult, OptimisticContext>,
  "onMutate"
> & {
  /** Runs before the optimistic writes. */
  onMutate?: (input: TInput) => unknown;
};

/**
 * A mutation with the optimistic-change pattern: before sending, cancel in-flight fetches of the
 * entries to be changed, keep copies and write the expected values; on failure write the copies
 * back; when settled, invalidate the entries.
 */
export function useOptimisticMutation<TInput, TResult>(
  procedure: MutationProcedure<TInput, TResult>,
  changesFor: (input: TInput) => OptimisticChange[],
  config?: OptimisticMutationConfig<TInput, TResult>,
): CallMutationResult<TInput, TResult, OptimisticContext> {
  const utils = useCallUtils();
  const { onMutate, onError, onSettled, ...rest } = config ?? {};
  return useCallMutation<TInput, TResult, OptimisticContext>(procedure, {
    ...rest,
    onMutate: async (input) => {
      await onMutate?.(input);
      const writes = await Promise.all(changesFor(input).map((change) => change.apply(utils)));
      return { writes };
    },
    onError: (error, input, context, fnContext) => {
      context?.writes.forEach((write) => write.restore());
      return onError?.(error, input, context, fnContext);
    },
    onSettled: (result, error, input, context, fnContext) => {
      context?.writes.forEach((write) => void write.invalidate());
      return onSettled?.(result, error, input, context, fnContext);
    },
  });
}

// ---------------------------------------------------------------------------------------------
// Temporary record

export const TEMPORARY_ID_PREFIX = "temp-";

/** "temp-" followed by the current time in milliseconds. */
export function temporaryId(now: number = Date.now()): string {
  return `${TEMPORARY_ID_PREFIX}${now}`;
}

export function isTemporaryId(id: unknown): boolean {
  return typeof id === "string" && id.startsWith(TEMPORARY_ID_PREFIX);
}

export interface TemporaryRecordContext {
  temporaryId: string;
}

/**
 * A creation with the temporary-record pattern: a record with a "temp-" id and the defaults being
 * sent is appended to the cached list at once; on success it is replaced by the returned record;
 * on failure it is removed. The creation procedure is one that fails with `NoIdentifierError` when
 * the answer has no `id`. A list that was never fetched is left alone.
 */
export function useTemporaryRecordMutation<TInput, TRecord extends { id: string }>(
  procedure: MutationProcedure<TInput, TRecord>,
  list: QueryProcedure<void, TRecord[]>,
  provisional: (input: TInput) => Omit<TRecord, "id">,
  config?: Omit<CallMutationConfig<TInput, TRecord, TemporaryRecordContext>, "onMutate">,
): CallMutationResult<TInput, TRecord, TemporaryRecordContext> {
  const utils = useCallUtils();
  const { onSuccess, onError, ...rest } = config ?? {};
  return useCallMutation<TInput, TRecord, TemporaryRecordContext>(procedure, {
    ...rest,
    onMutate: (input) => {
      const id = temporaryId();
      const record = { ...provisional(input), id } as TRecord;
      utils.setData(list, undefined, (old) => (old === undefined ? old : [...old, record]));
      return { temporaryId: id };
    },
    onSuccess: (result, input, context, fnContext) => {
      utils.setData(list, undefined, (old) => old?.map((r) => (r.id === context.temporaryId ? result : r)));
      return onSuccess?.(result, input, context, fnContext);
    },
    onError: (error, input, context, fnContext) => {
      if (context) utils.setData(list, undefined, (old) => old?.filter((r) => r.id !== context.temporaryId));
      return onError?.(error, input, context, fnContext);
    },
  });
}

// ---------------------------------------------------------------------------------------------
// Fresh identifier and prefetch

// Only the entry of the key at hand is refreshed: a page that took its identifier from another
// key (a document generation, say) must keep it.

/** A fresh identifier from the box: `chat.bson` (with the key, if any) read anew. */
export async function fetchFreshIdentifier(utils: CallUtils, key?: string): Promise<string> {
  await utils.invalidate(chatApi.bson, key, { exact: true });
  return utils.fetch(chatApi.bson, key);
}

/**
 * The cache side of starting a new chat: a fresh `chat.bson`, the chat and message entries reset,
 * the recent-chat list refreshed. Returns the new chat's identifier; the caller opens
 * "/inter/chat/" followed by it.
 */
export async function startNewChat(utils: CallUtils): Promise<string> {
  await utils.invalidate(chatApi.bson, undefined, { exact: true });
  await Promise.all([utils.reset(chatApi.getChat), utils.reset(chatApi.getMessage)]);
  void utils.invalidate(chatApi.getLast);
  return utils.fetch(chatApi.bson, undefined);
}

/** Pointing at a chat: have its record and messages ready before it is opened. */
export function prefetchChat(utils: CallUtils, chatId: string): Promise<void> {
  return Promise.all([utils.prefetch(chatApi.getChat, chatId), utils.prefetch(chatApi.getMessage, chatId)]).then(
    () => undefined,
  );
}
