import { useQueryClient, type QueryClient, type Updater } from "@tanstack/react-query";
import { useMemo } from "react";
import type { CallClient } from "./call-client";
import { useCallClient } from "./call-context";
import { RefusedCallError } from "./errors";
import type { QueryProcedure } from "./procedure";

export interface FetchConfig {
  /** How long a cached result counts as fresh for this read; the cache's default otherwise. */
  staleTime?: number;
}

/** Cache utilities, per procedure. An omitted input touches every input of the procedure. */
export interface CallUtils {
  /**
   * Marks stale and refetches the entries that are shown. With `exact`, only the entry of this very
   * input (or the one without input) is touched.
   */
  invalidate<I, R>(procedure: QueryProcedure<I, R>, input?: I, options?: { exact?: boolean }): Promise<void>;
  /** Writes a cached result; the updater receives the old value (returning undefined writes nothing). */
  setData<I, R>(
    procedure: QueryProcedure<I, R>,
    input: I,
    updater: Updater<R | undefined, R | undefined>,
  ): R | undefined;
  getData<I, R>(procedure: QueryProcedure<I, R>, input: I): R | undefined;
  /** Stops waiting for in-flight fetches, so an optimistic write is not overwritten. */
  cancel<I, R>(procedure: QueryProcedure<I, R>, input?: I): Promise<void>;
  /** Back to never fetched; the entries that are shown fetch again. */
  reset<I, R>(procedure: QueryProcedure<I, R>, input?: I): Promise<void>;
  /** A fresh cached result, or a fetch of it. */
  fetch<I, R>(procedure: QueryProcedure<I, R>, input: I, config?: FetchConfig): Promise<R>;
  /** Fills the cache ahead of need; nothing is sent for an input the procedure refuses. */
  prefetch<I, R>(procedure: QueryProcedure<I, R>, input: I, config?: FetchConfig): Promise<void>;
}

export function createCallUtils(cache: QueryClient, client: CallClient): CallUtils {
  const fetchOptions = <I, R>(procedure: QueryProcedure<I, R>, input: I, config?: FetchConfig) => {
    const { queryKey, queryFn } = procedure.queryOptions(client, input);
    return { queryKey, queryFn, ...config };
  };
  return {
    invalidate: (procedure, input, options) =>
      cache.invalidateQueries({ queryKey: procedure.queryKey(input), exact: options?.exact ?? false }),
    setData: <I, R>(procedure: QueryProcedure<I, R>, input: I, updater: Updater<R | undefined, R | undefined>) =>
      cache.setQueryData<R>(procedure.queryKey(input), updater),
    getData: <I, R>(procedure: QueryProcedure<I, R>, input: I) => cache.getQueryData<R>(procedure.queryKey(input)),
    cancel: (procedure, input) => cache.cancelQueries({ queryKey: procedure.queryKey(input) }),
    reset: (procedure, input) => cache.resetQueries({ queryKey: procedure.queryKey(input) }),
    fetch: (procedure, input, config) =>
      procedure.accepts(input)
        ? cache.fetchQuery(fetchOptions(procedure, input, config))
        : Promise.reject(new RefusedCallError(procedure.path)),
    prefetch: (procedure, input, config) =>
      procedure.accepts(input) ? cache.prefetchQuery(fetchOptions(procedure, input, config)) : Promise.resolve(),
  };
}

export function useCallUtils(): CallUtils {
  const cache = useQueryClient();
  const client = useCallClient();
  return useMemo(() => createCallUtils(cache, client), [cache, client]);
}
