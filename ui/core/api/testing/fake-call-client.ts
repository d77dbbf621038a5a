// A scriptable call client for tests of the cache and the accessors: every call is recorded and
// stays pending until the test answers it, unless an automatic answer is given.

import type { CallClient, ProcedureKind } from "../call-client";

export interface FakeCall {
  kind: ProcedureKind;
  path: string;
  input: unknown;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export interface FakeCallClient extends CallClient {
  calls: FakeCall[];
  /** The calls of one path, in order. */
  callsOf(path: string): FakeCall[];
}

export type AutoAnswer = (path: string, input: unknown, kind: ProcedureKind) => unknown;

export function createFakeCallClient(answer?: AutoAnswer): FakeCallClient {
  const calls: FakeCall[] = [];
  const send = (kind: ProcedureKind) => (path: string, input?: unknown) =>
    new Promise<unknown>((resolve, reject) => {
      calls.push({ kind, path, input, resolve, reject });
      if (answer) {
        try {
          resolve(answer(path, input, kind));
        } catch (error) {
          reject(error);
        }
      }
    });
  return {
    calls,
    callsOf: (path) => calls.filter((c) => c.path === path),
    query: send("query"),
    mutation: send("mutation"),
  };
}
