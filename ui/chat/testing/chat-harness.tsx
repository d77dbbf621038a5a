// The chat page under the application's own providers, with a scripted box: procedure calls are
// answered from a small table the test changes, and chat requests wait for the test to answer.

import { QueryClient } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { useEffect, type ReactNode } from "react";
import { MemoryRouter, Route, Routes, useNavigate, type NavigateFunction } from "react-router";
import { SidebarProvider } from "@/components/sidebar";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import { useChatGetLast } from "@/core/api/procedures/chat";
import type { Chat, StoredMessage } from "@/core/api/procedures/records";
import { createFakeCallClient, type FakeCallClient } from "@/core/api/testing/fake-call-client";
import { BoxAddressProvider } from "@/core/box/BoxAddressContext";
import { ActiveGenerationProvider, useActiveGeneration } from "@/core/generation/ActiveGenerationProvider";
import { DeepLinkContext } from "@/core/token/deep-link-context";
import { SessionProvider, type SessionSource } from "@/core/session/SessionProvider";
import { ChatWrapper } from "../ChatWrapper";
import { scriptedChat, type ScriptedChat } from "./scripted-chat";

export const BOX = "http://box.test";

const signedIn = {
  session: { user: { id: "user-1", name: "Anna" } },
  status: "authenticated" as const,
  logOut: () => undefined,
};
const signedOut = { session: { user: {} }, status: "unauthenticated" as const, logOut: () => undefined };
const useSignedIn: SessionSource = () => signedIn;
const useSignedOut: SessionSource = () => signedOut;

/** What the box answers; a function value is called with the input and may return a promise. */
export type BoxTable = Record<string, unknown | ((input: unknown) => unknown)>;

export interface ChatWorld {
  client: FakeCallClient;
  box: ScriptedChat;
  table: BoxTable;
  navigate: NavigateFunction;
  /** How many times a procedure was called (with this input, when given). */
  calls(path: string, input?: unknown): number;
}

function ActiveProbe() {
  const { activeChatId } = useActiveGeneration();
  return <output data-testid="active-chat">{activeChatId ?? "none"}</output>;
}

/** Keeps the recent list shown, as the sidebar does. */
function RecentProbe() {
  useChatGetLast();
  return null;
}

function Navigation({ onReady }: { onReady: (navigate: NavigateFunction) => void }) {
  const navigate = useNavigate();
  useEffect(() => {
    onReady(navigate);
  }, [navigate, onReady]);
  return null;
}

export interface ChatPageOptions {
  signedIn?: boolean;
  /** The sign-in token; without one every request first asks for a one-time token. */
  token?: string | null;
  table?: BoxTable;
  extra?: ReactNode;
}

export function renderChatPage(path: string, options: ChatPageOptions = {}) {
  const table: BoxTable = {
    "chat.bson": "fresh-1",
    "chat.getChat": null,
    "chat.getMessage": [],
    "chat.getLast": [],
    "user.getToolSettings": {},
    "chat.setChat": null,
    "chat.createCustomChat": null,
    "chat.updateToolSettings": null,
    "vector.getAll": [],
    "plugIn.getEnabledMCPPlugins": [],
    ...options.table,
  };
  const client = createFakeCallClient((path, input) => {
    if (!(path in table)) throw new Error(`no answer for ${path}`);
    const answer = table[path];
    return typeof answer === "function" ? (answer as (input: unknown) => unknown)(input) : structuredClone(answer);
  });
  const box = scriptedChat();
  const cache = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
  const world: ChatWorld = {
    client,
    box,
    table,
    navigate: () => undefined,
    calls: (p, input) =>
      client.callsOf(p).filter((c) => input === undefined || JSON.stringify(c.input) === JSON.stringify(input)).length,
  };
  const page = <ChatWrapper send={box.fetch} />;
  const result = render(
    <MemoryRouter initialEntries={[path]}>
      <DeepLinkContext.Provider
        value={{
          token: options.token === undefined ? "signed-in-token" : options.token,
          setToken: () => undefined,
          registerLinkGate: () => () => undefined,
          linkWaiting: false,
          settleLink: () => undefined,
        }}
      >
        <CallClientProvider boxAddress={BOX} cache={cache} createClient={() => client}>
          <SessionProvider useSession={options.signedIn === false ? useSignedOut : useSignedIn}>
            <ActiveGenerationProvider>
              <BoxAddressProvider value={{ boxAddress: BOX, setBoxAddress: () => undefined }}>
                <SidebarProvider defaultOpen={false}>
                  <Navigation
                    onReady={(navigate) => {
                      world.navigate = navigate;
                    }}
                  />
                  <ActiveProbe />
                  <RecentProbe />
                  {options.extra}
                  <Routes>
                    <Route path="/" element={page} />
                    <Route path="/inter/chat/:chatId" element={page} />
                    <Route path="/elsewhere" element={<p>Altrove</p>} />
                  </Routes>
                </SidebarProvider>
              </BoxAddressProvider>
            </ActiveGenerationProvider>
          </SessionProvider>
        </CallClientProvider>
      </DeepLinkContext.Provider>
    </MemoryRouter>,
  );
  return { ...result, world };
}

export function storedChat(id: string, name: string | null, extra: Partial<Chat> = {}): Chat {
  return { id, name, ...extra };
}

export type { StoredMessage };
