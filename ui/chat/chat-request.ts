// The chat request: one POST of the whole conversation to the box's chat endpoint, answered by the
// chat stream.

import type { ToolFlags } from "@/core/api/procedures/records";
import { asStored, withPartsAll, type Message } from "./message";

export const CHAT_ENDPOINT_PATH = "/api/ai/chat";

/** The box's chat endpoint. */
export function chatEndpoint(boxAddress: string): string {
  return boxAddress + CHAT_ENDPOINT_PATH;
}

/** Which tools the assistant may use for one message. */
export interface EnabledTools {
  web: boolean;
  reasoning: boolean;
  weather: boolean;
  calcolo: boolean;
  fetch: boolean;
  plugins: boolean;
  artifact: boolean;
}

export const NO_TOOLS: EnabledTools = {
  web: false,
  reasoning: false,
  weather: false,
  calcolo: false,
  fetch: false,
  plugins: false,
  artifact: false,
};

/** The request's tool switches from a chat's (or the user's) tool flags; a missing flag is off. */
export function enabledToolsFrom(flags: Partial<ToolFlags> | null | undefined): EnabledTools {
  return {
    web: flags?.webSearch === true,
    reasoning: flags?.addAReasoningStep === true,
    weather: flags?.getWeather === true,
    calcolo: flags?.calculate === true,
    fetch: flags?.fetch === true,
    plugins: flags?.plugins === true,
    artifact: flags?.artifact === true,
  };
}

/** Members of the body that come from the chat input with each send. */
export interface ChatBodyMembers {
  enabledTools: EnabledTools;
  /** Chat-wide collections, then those of this message, then the conversation's documents. */
  vector: string[];
  chatVectors: string[];
}

/** Members the chat view adds to every request. */
export interface ChatBodyExtras {
  id: string;
  user: string;
  boxAddress: string;
}

export interface ChatRequestBody extends ChatBodyExtras, ChatBodyMembers {
  messages: Message[];
}

/** The body, members in the order the box reads them; every message whole, with its parts. */
export function chatRequestBody(
  messages: readonly Message[],
  extras: ChatBodyExtras,
  members: ChatBodyMembers,
): ChatRequestBody {
  return {
    id: extras.id,
    // The conversation goes back as the box holds it, parts this client cannot read included.
    messages: withPartsAll(messages).map(asStored),
    user: extras.user,
    boxAddress: extras.boxAddress,
    enabledTools: members.enabledTools,
    vector: members.vector,
    chatVectors: members.chatVectors,
  };
}

export interface PostChatOptions {
  api: string;
  body: ChatRequestBody;
  /** The authentication header made for this request. */
  headers: Record<string, string>;
  signal: AbortSignal;
  fetch?: typeof fetch;
}

/**
 * Sends the request and returns the reply's body. A status outside 200-299 fails with the body's
 * text; a success without a body fails with "The response body is empty.".
 */
export async function postChat({
  api,
  body,
  headers,
  signal,
  fetch: send = fetch,
}: PostChatOptions): Promise<ReadableStream<Uint8Array>> {
  const response = await send(api, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...headers },
    body: JSON.stringify(body),
    signal,
  });
  if (!response.ok) throw new Error(await response.text());
  if (!response.body) throw new Error("The response body is empty.");
  return response.body;
}
