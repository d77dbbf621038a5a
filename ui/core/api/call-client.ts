// The call client: typed procedure calls carried to the box or the account server in batches.
//
// Two batching senders, one per destination, built on tRPC's httpBatchLink: calls of one kind
// issued in the same turn of the event loop share one HTTP request. A path containing "auth"
// anywhere goes to the account server, every other path to the box.

import { createTRPCUntypedClient, httpBatchLink, splitLink, TRPCClientError, type TRPCLink } from "@trpc/client";
import type { AnyRouter } from "@trpc/server";
import { observable } from "@trpc/server/observable";
import { endpoints } from "@/core/config";
import { createAuthenticatedFetch, type FetchFunction } from "./auth";
import { decodeEnvelope, encodeEnvelope } from "./envelope";

export type ProcedureKind = "query" | "mutation";

/** A sender of procedure calls; what `createCallClient` returns. */
export interface CallClient {
  query(path: string, input?: unknown): Promise<unknown>;
  mutation(path: string, input?: unknown): Promise<unknown>;
}

/** Destination rule: a substring test on the whole path, not a prefix test. */
export function isAccountServerPath(path: string): boolean {
  return path.includes("auth");
}

/** The procedure endpoint of a server: its base with one trailing slash removed, then /api/trpc. */
export function procedureEndpoint(base: string): string {
  return `${base.replace(/\/$/, "")}/api/trpc`;
}

/**
 * Encodes the input while the call is issued, so that a value the envelope refuses fails this call
 * alone, before anything is sent, instead of the whole batch it would have joined.
 */
function encodeInputLink(): TRPCLink<AnyRouter> {
  return () =>
    ({ op, next }) =>
      observable((observer) => {
        let input: unknown;
        try {
          input = encodeEnvelope(op.input);
        } catch (cause) {
          observer.error(TRPCClientError.from(cause instanceof Error ? cause : new Error(String(cause))));
          return;
        }
        return next({ ...op, input }).subscribe(observer);
      });
}

// Inputs arrive already wrapped by encodeInputLink; results and errors are unwrapped here.
const transformer = {
  input: { serialize: (envelope: unknown) => envelope, deserialize: (envelope: unknown) => envelope },
  output: { serialize: encodeEnvelope, deserialize: decodeEnvelope },
};

/** The procedure paths a batch request carries, in order. */
function batchPaths(url: string): string[] | undefined {
  const parsed = new URL(url, "http://batch.invalid");
  if (parsed.searchParams.get("batch") !== "1") return undefined;
  const after = parsed.pathname.slice(parsed.pathname.lastIndexOf("/api/trpc/") + "/api/trpc/".length);
  return decodeURIComponent(after).split(",");
}

/**
 * A batch's results are matched to its calls by position, so a reply holding more or fewer
 * results than calls cannot be matched at all: every call of that batch fails, and none receives
 * another call's result.
 */
export function withBatchLengthCheck(send: FetchFunction): FetchFunction {
  return async (input, init) => {
    const response = await send(input, init);
    const paths = batchPaths(typeof input === "string" ? input : input instanceof URL ? input.href : input.url);
    if (!paths) return response;
    const readJson = response.json.bind(response);
    response.json = async () => {
      const body: unknown = await readJson();
      if (Array.isArray(body) && body.length !== paths.length) {
        const message = `The box answered ${body.length} results for ${paths.length} calls (${paths.join(", ")})`;
        console.error(message);
        throw new Error(message);
      }
      return body;
    };
    return response;
  };
}

function batchSender(base: string, token: string | null | undefined): TRPCLink<AnyRouter> {
  return httpBatchLink({
    url: procedureEndpoint(base),
    transformer,
    fetch: withBatchLengthCheck(createAuthenticatedFetch(token)),
    // Sent on GET as well as POST.
    headers: { "content-type": "application/json" },
  });
}

export interface CallClientOptions {
  /** The account server's base address; the configured one by default. */
  accountServerUrl?: string;
}

/** Builds the call client for a sign-in token (or none) and a box address. */
export function createCallClient(
  token: string | null | undefined,
  boxAddress: string,
  options: CallClientOptions = {},
): CallClient {
  const accountServerUrl = options.accountServerUrl ?? endpoints.authServerUrl;
  const client = createTRPCUntypedClient<AnyRouter>({
    links: [
      encodeInputLink(),
      splitLink({
        condition: (op) => isAccountServerPath(op.path),
        true: batchSender(accountServerUrl, token),
        false: batchSender(boxAddress, token),
      }),
    ],
  });
  return {
    query: (path, input) => client.query(path, input),
    mutation: (path, input) => client.mutation(path, input),
  };
}
