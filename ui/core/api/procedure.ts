// Typed procedure descriptors and the generic accessors built on them. Every module under
// procedures/ declares its procedures with `defineQuery` / `defineMutation` and exports, per
// procedure, the descriptor (call, query key, query options) and a hook.

import {
  useMutation,
  useQuery,
  type UseMutationOptions,
  type UseMutationResult,
  type UseQueryOptions,
  type UseQueryResult,
} from "@tanstack/react-query";
import type { z } from "zod";
import type { CallError } from "./cache";
import type { CallClient } from "./call-client";
import { useCallClient } from "./call-context";
import { FinalCallError, MalformedResultError, NoIdentifierError, RefusedCallError } from "./errors";

/** A cached result's identity: the path split at its dots, then the input when there is one. */
export type CallQueryKey = readonly unknown[];

/** What a procedure's result must look like; checked, never used to change the result. */
export type ResultShape = z.ZodType;

export interface QueryProcedure<TInput, TResult> {
  readonly kind: "query";
  readonly path: string;
  readonly result: ResultShape;
  /** Whether a call with this input may be sent at all (ids present, lists non-empty). */
  accepts(input: TInput): boolean;
  /** The key of one input's entry; without input, the key that matches every input. */
  queryKey(input?: TInput): CallQueryKey;
  call(client: CallClient, input: TInput): Promise<TResult>;
  queryOptions(client: CallClient, input: TInput): CallQueryOptions<TResult>;
}

export interface MutationProcedure<TInput, TResult> {
  readonly kind: "mutation";
  readonly path: string;
  readonly result: ResultShape;
  readonly mutationKey: CallQueryKey;
  call(client: CallClient, input: TInput): Promise<TResult>;
}

export interface CallQueryOptions<TResult> {
  queryKey: CallQueryKey;
  queryFn: () => Promise<TResult>;
  enabled: boolean;
}

function pathKey(path: string): string[] {
  return path.split(".");
}

/**
 * The result as it came when it fits the procedure's shape; otherwise the call fails, with the
 * procedure's name and what did not fit on the console.
 */
export function checkedResult<TResult>(path: string, shape: ResultShape, result: unknown): TResult {
  const checked = shape.safeParse(result);
  if (checked.success) return result as TResult;
  const where = checked.error.issues
    .slice(0, 3)
    .map((issue) => `${issue.path.length ? issue.path.join(".") : "result"}: ${issue.message}`)
    .join("; ");
  console.error(`${path} answered with a result that does not fit: ${where}`);
  throw new MalformedResultError(path);
}

export function defineQuery<TInput = void, TResult = unknown>(
  path: string,
  result: ResultShape,
  rules: { accepts?: (input: TInput) => boolean } = {},
): QueryProcedure<TInput, TResult> {
  const accepts = rules.accepts ?? (() => true);
  const segments = pathKey(path);
  const procedure: QueryProcedure<TInput, TResult> = {
    kind: "query",
    path,
    result,
    accepts,
    queryKey: (input?: TInput) => (input === undefined ? [...segments] : [...segments, input]),
    call: async (client, input) => {
      if (!accepts(input)) throw new RefusedCallError(path);
      return checkedResult<TResult>(path, result, await client.query(path, input));
    },
    // The query function does not take the cache's abort signal: a cancelled query only discards
    // its result, the HTTP request runs to its end.
    queryOptions: (client, input) => ({
      queryKey: procedure.queryKey(input),
      queryFn: () => procedure.call(client, input),
      enabled: accepts(input),
    }),
  };
  return procedure;
}

export function defineMutation<TInput = void, TResult = unknown>(
  path: string,
  result: ResultShape,
  rules: { answersWithId?: boolean } = {},
): MutationProcedure<TInput, TResult> {
  return {
    kind: "mutation",
    path,
    result,
    mutationKey: pathKey(path),
    call: async (client, input) => {
      const answer = await client.mutation(path, input);
      if (rules.answersWithId && !hasRecordId(answer)) throw new NoIdentifierError(path);
      return checkedResult<TResult>(path, result, answer);
    },
  };
}

function hasRecordId(value: unknown): boolean {
  if (value === null || typeof value !== "object") return false;
  const id = (value as { id?: unknown }).id;
  return id !== undefined && id !== null && id !== "";
}

/** Options without their undefined members: an explicit undefined would replace the cache's default. */
function definedOnly<T extends object>(options: T): T {
  return Object.fromEntries(Object.entries(options).filter(([, value]) => value !== undefined)) as T;
}

type RetrySetting = boolean | number | ((failureCount: number, error: CallError) => boolean) | undefined;

/**
 * A call site's own retry setting, except that a failure the client decided is never retried.
 * Without one, nothing is set and the cache's policy applies.
 */
function retryOverride(retry: RetrySetting): { retry?: RetrySetting } {
  if (retry === undefined) return {};
  if (retry === false) return { retry };
  return {
    retry: (failureCount: number, error: CallError) => {
      if (error instanceof FinalCallError) return false;
      if (typeof retry === "function") return retry(failureCount, error);
      return retry === true || failureCount < retry;
    },
  };
}

/** Per-use options of a query accessor (polling, freshness, select, ...). */
export type CallQueryConfig<TResult, TData = TResult> = Omit<
  UseQueryOptions<TResult, CallError, TData, CallQueryKey>,
  "queryKey" | "queryFn" | "enabled"
> & {
  /** Further condition; the procedure's own enabling condition always applies. */
  enabled?: boolean;
};

/** Subscribes to one query's cached result, fetching through the current call client. */
export function useCallQuery<TInput, TResult, TData = TResult>(
  procedure: QueryProcedure<TInput, TResult>,
  input: TInput,
  config?: CallQueryConfig<TResult, TData>,
): UseQueryResult<TData, CallError> {
  const client = useCallClient();
  const { enabled = true, retry, ...rest } = definedOnly(config ?? {});
  const options = procedure.queryOptions(client, input);
  return useQuery<TResult, CallError, TData, CallQueryKey>({
    ...rest,
    ...retryOverride(retry),
    queryKey: options.queryKey,
    queryFn: options.queryFn,
    enabled: enabled && options.enabled,
  });
}

export type CallMutationConfig<TInput, TResult, TContext = unknown> = Omit<
  UseMutationOptions<TResult, CallError, TInput, TContext>,
  "mutationFn" | "mutationKey"
>;

export type CallMutationResult<TInput, TResult, TContext = unknown> = UseMutationResult<
  TResult,
  CallError,
  TInput,
  TContext
>;

/** An operation that starts the change (`mutate`, or `mutateAsync` to wait for its result). */
export function useCallMutation<TInput, TResult, TContext = unknown>(
  procedure: MutationProcedure<TInput, TResult>,
  config?: CallMutationConfig<TInput, TResult, TContext>,
): CallMutationResult<TInput, TResult, TContext> {
  const client = useCallClient();
  const { retry, ...rest } = definedOnly(config ?? {});
  return useMutation<TResult, CallError, TInput, TContext>({
    ...rest,
    ...retryOverride(retry),
    mutationKey: procedure.mutationKey,
    mutationFn: (input) => procedure.call(client, input),
  });
}

/**
 * Adds a cache effect that runs after a success, before the caller's own `onSuccess`. The effect is
 * not awaited: the change counts as done when the server has answered.
 */
export function afterSuccess<TInput, TResult, TContext>(
  config: CallMutationConfig<TInput, TResult, TContext> | undefined,
  effect: (result: TResult, input: TInput) => unknown,
): CallMutationConfig<TInput, TResult, TContext> {
  return {
    ...config,
    onSuccess: (...args) => {
      void effect(args[0], args[1]);
      return config?.onSuccess?.(...args);
    },
  };
}

/** Enabling condition of procedures that need an identifier. */
export function isPresentId(id: unknown): boolean {
  return typeof id === "string" && id !== "";
}
