// Screens of the Dynamic Context under the application's call client, with a scripted box: each
// procedure answers from a table the test fills (a function may return a promise it holds).

import { QueryClient } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter, Route, Routes, useParams } from "react-router";
import { SidebarProvider } from "@/components/sidebar";
import { Toaster } from "@/components/sonner";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import { createFakeCallClient, type FakeCallClient } from "@/core/api/testing/fake-call-client";
import { DeepLinkContext } from "@/core/token/deep-link-context";

export const BOX = "http://box.test";

export type BoxTable = Record<string, unknown>;

function Opened({ kind }: { kind: string }) {
  const params = useParams();
  return <h1>{`Opened ${kind} ${params.id}`}</h1>;
}

export function renderInContext(element: ReactNode, options: { path?: string; table?: BoxTable } = {}) {
  const table: BoxTable = { ...options.table };
  const client: FakeCallClient = createFakeCallClient((path, input) => {
    if (!(path in table)) throw new Error(`no answer for ${path}`);
    const answer = table[path];
    return typeof answer === "function" ? (answer as (input: unknown) => unknown)(input) : structuredClone(answer);
  });
  const cache = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
  const path = options.path ?? "/dc";
  const result = render(
    <MemoryRouter initialEntries={[path]}>
      <DeepLinkContext.Provider
        value={{
          token: "signed-in-token",
          setToken: () => undefined,
          registerLinkGate: () => () => undefined,
          linkWaiting: false,
          settleLink: () => undefined,
        }}
      >
        <CallClientProvider boxAddress={BOX} cache={cache} createClient={() => client}>
          <SidebarProvider defaultOpen={false}>
            <Toaster />
            <Routes>
              <Route path="/dc" element={element} />
              <Route path="/dc/vector/:id" element={<Opened kind="collection" />} />
              <Route path="/dc/documentemplate/:id" element={<Opened kind="template" />} />
              <Route path="*" element={element} />
            </Routes>
          </SidebarProvider>
        </CallClientProvider>
      </DeepLinkContext.Provider>
    </MemoryRouter>,
  );
  return { ...result, client, table, cache };
}

/** A promise the test settles later. */
export function held<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
