// The result cache in front of the call client, with the policy every query and mutation starts
// from (a call site may override it).

import { focusManager, QueryClient } from "@tanstack/react-query";
import { FinalCallError } from "./errors";

/** What a failed call carries: the server's message, and in `data` its symbolic `code`. */
export interface CallErrorData {
  code?: string;
  httpStatus?: number;
  [member: string]: unknown;
}

export type CallError = Error & {
  data?: CallErrorData | null;
  meta?: { response?: { status?: number } } & Record<string, unknown>;
};

export const QUERY_FRESH_MS = 300_000;
export const QUERY_DROP_AFTER_MS = 600_000;
export const QUERY_RETRIES = 3;
export const MUTATION_RETRIES = 1;
export const MUTATION_RETRY_DELAY_MS = 1_000;

/** The HTTP status a failure carries: the failed item's own, else that of the whole reply. */
export function failureStatus(error: unknown): number | undefined {
  if (error === null || typeof error !== "object") return undefined;
  const { data, meta } = error as CallError;
  if (typeof data?.httpStatus === "number") return data.httpStatus;
  const status = meta?.response?.status;
  return typeof status === "number" ? status : undefined;
}

/** Attempts 0, 1 and 2 are retried; a failure with status 401 or 404 never is. */
export function shouldRetryQuery(failureCount: number, error: unknown): boolean {
  if (error instanceof FinalCallError) return false;
  const status = failureStatus(error);
  if (status === 401 || status === 404) return false;
  return failureCount < QUERY_RETRIES;
}

/** One further attempt. */
export function shouldRetryMutation(failureCount: number, error: unknown): boolean {
  return !(error instanceof FinalCallError) && failureCount < MUTATION_RETRIES;
}

/** 1 s, 2 s, 4 s, ... at most 30 s. */
export function queryRetryDelay(failureCount: number): number {
  return Math.min(1000 * 2 ** failureCount, 30_000);
}

/**
 * Stale results are fetched again when the page becomes visible and also when the window gets
 * the input focus back: a desktop window that regains focus has never been hidden.
 */
export function followWindowFocus(): void {
  focusManager.setEventListener((focusChanged) => {
    if (typeof window === "undefined" || typeof document === "undefined") return undefined;
    // Without an argument the focus state is read again and every query told about it.
    const listener = () => focusChanged();
    document.addEventListener("visibilitychange", listener);
    window.addEventListener("focus", listener);
    return () => {
      document.removeEventListener("visibilitychange", listener);
      window.removeEventListener("focus", listener);
    };
  });
}

followWindowFocus();

/**
 * A cache with the default policy. Retries wait while the window is hidden or the network is
 * reported absent (the cache's focus and online managers), and go on when both return.
 */
export function createCallCache(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: QUERY_FRESH_MS,
        gcTime: QUERY_DROP_AFTER_MS,
        retry: shouldRetryQuery,
        retryDelay: queryRetryDelay,
        refetchOnWindowFocus: true,
        refetchOnReconnect: true,
      },
      mutations: {
        retry: shouldRetryMutation,
        retryDelay: MUTATION_RETRY_DELAY_MS,
      },
    },
  });
}
