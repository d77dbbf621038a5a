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

/**
 * A new collection of the client's user, made as the interface's creation form makes one by
 * default; `sst` and `desc` as a test needs them. Returns its id.
 */
export async function addCollection(
  box: BoxClient,
  name: string,
  { desc = "", sst = true }: { desc?: string; sst?: boolean } = {},
): Promise<string> {
  const { id } = await box.mutate<{ id: string }>("vector.add", {
    name,
    desc,
    strategy: "DOCUMENT",
    resume: "NONE",
    embedding: "V3B",
    sst,
    intent: false,
  });
  return id;
}

/** Sends text files to a collection through the ingestion endpoint, as the upload menu does. */
export async function uploadTexts(
  boxUrl: string,
  token: string,
  collection: string,
  files: [name: string, text: string][],
): Promise<void> {
  const form = new FormData();
  form.append("collection", collection);
  for (const [name, text] of files) form.append("files", new Blob([text], { type: "text/plain" }), name);
  const response = await fetch(`${boxUrl}/api/upload`, {
    method: "POST",
    headers: { "jwt-token": token },
    body: form,
    signal: AbortSignal.timeout(10_000),
  });
  if (response.status !== 200) throw new Error(`/api/upload answered ${response.status}: ${await response.text()}`);
}
