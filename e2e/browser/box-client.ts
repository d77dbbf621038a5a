// Procedure calls to devbox from the test itself, as a signed-in user: the same wire the
// interface speaks (a batch of one, the value envelope, the sign-in token in `jwt-token`), so
// records made here are the records the interface later reads.

import { decodeEnvelope, encodeEnvelope } from "@orvanta/devbox";

export interface BoxClient {
  query<T>(path: string, input?: unknown): Promise<T>;
  mutate<T>(path: string, input?: unknown): Promise<T>;
}

interface BatchItem {
  result?: { data: unknown };
  error?: unknown;
}

export function boxClient(boxUrl: string, token: string): BoxClient {
  const call = async <T>(kind: "query" | "mutation", path: string, input: unknown): Promise<T> => {
    const inputs = JSON.stringify({ 0: encodeEnvelope(input ?? null) });
    let url = `${boxUrl}/api/trpc/${path}?batch=1`;
    if (kind === "query") url += `&input=${encodeURIComponent(inputs)}`;
    const response = await fetch(url, {
      method: kind === "query" ? "GET" : "POST",
      headers: { "content-type": "application/json", "jwt-token": token },
      ...(kind === "mutation" ? { body: inputs } : {}),
      signal: AbortSignal.timeout(10_000),
    });
    const body = (await response.json()) as BatchItem[] | BatchItem;
    const item = Array.isArray(body) ? body[0] : body;
    if (item?.error !== undefined || item?.result === undefined) {
      throw new Error(`${path} failed (${response.status}): ${JSON.stringify(item?.error ?? body)}`);
    }
    return decodeEnvelope(item.result.data) as T;
  };
  return {
    query: (path, input) => call("query", path, input),
    mutate: (path, input) => call("mutation", path, input),
  };
}

/** Moves devbox's frozen clock on, so records made one after the other get distinct times. */
export async function advanceClock(boxUrl: string, advanceMs: number): Promise<void> {
  const response = await fetch(`${boxUrl}/dev/clock`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ advanceMs }),
    signal: AbortSignal.timeout(10_000),
  });
  if (!response.ok) throw new Error(`/dev/clock answered ${response.status}: ${await response.text()}`);
}
