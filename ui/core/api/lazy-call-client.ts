// The call client as the application makes it: the batching senders (tRPC and the value envelope)
// load in the background from the first render on, so the first screen does not wait for them.
// Calls issued before they have loaded go out together once they have; later calls go straight
// through, in the same turn, exactly as with `createCallClient` itself.
import type { CallClient, CallClientOptions, ProcedureKind } from "./call-client";

type Make = typeof import("./call-client").createCallClient;

let loaded: Make | null = null;
let loading: Promise<Make> | null = null;

function load(): Promise<Make> {
  loading ??= import("./call-client").then(
    (module) => (loaded = module.createCallClient),
    (error: unknown) => {
      // Not kept: the next call tries again.
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** `createCallClient`, made once its code has loaded. */
export function createLazyCallClient(
  token: string | null | undefined,
  boxAddress: string,
  options: CallClientOptions = {},
): CallClient {
  let client: CallClient | null = loaded ? loaded(token, boxAddress, options) : null;
  if (!client) void load().catch(() => undefined);
  const call = (kind: ProcedureKind, path: string, input: unknown): Promise<unknown> => {
    if (client) return client[kind](path, input);
    return load().then((make) => {
      client ??= make(token, boxAddress, options);
      return client[kind](path, input);
    });
  };
  return {
    query: (path, input) => call("query", path, input),
    mutation: (path, input) => call("mutation", path, input),
  };
}
