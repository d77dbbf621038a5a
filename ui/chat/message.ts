// The conversation model shared by the chat endpoint, the stored chats and every chat view: messages,
// their parts, tool invocations and attachments, the ids the client makes, and the parts a stored
// message without them is given.

export type JsonValue = unknown;

export type ToolInvocationState = "partial-call" | "call" | "result";

export interface ToolInvocation {
  state: ToolInvocationState;
  /** Step number within the assistant message. */
  step: number;
  toolCallId: string;
  toolName: string;
  /** Absent at streaming start, the best repaired parse while streaming, the final value after. */
  args?: JsonValue;
  /** Present in state "result" only. */
  result?: JsonValue;
  /** Extra members the box sends with a call or a result become fields of the invocation. */
  [member: string]: unknown;
}

export type ReasoningDetail = { type: "text"; text: string; signature?: string } | { type: "redacted"; data: string };

export type TextPart = { type: "text"; text: string };
export type ReasoningPart = { type: "reasoning"; reasoning: string; details: ReasoningDetail[] };
export type ToolInvocationPart = { type: "tool-invocation"; toolInvocation: ToolInvocation };
export type SourcePart = { type: "source"; source: Record<string, unknown> };
export type FilePart = { type: "file"; mimeType: string; data: string };
export type StepStartPart = { type: "step-start" };
/** Never produced by the stream; accepted in stored messages. */
export type ImagePart = { type: "image"; image: string };

export type MessagePart =
  TextPart | ReasoningPart | ToolInvocationPart | SourcePart | FilePart | StepStartPart | ImagePart;

export interface Attachment {
  /** An uploaded file's address, or "vector://" followed by a collection id. */
  url: string;
  name?: string;
  contentType?: string;
}

export type MessageRole = "user" | "assistant";

interface MessageFields {
  id: string;
  /** A Date in the client; ISO 8601 text on the wire and sometimes in stored messages. */
  createdAt?: Date | string;
  role: MessageRole | (string & {});
  /** All text of the message concatenated. */
  content: string;
  reasoning?: string;
  toolInvocations?: ToolInvocation[];
  annotations?: JsonValue[];
  /** Only on user messages that carried attachments; never an empty list. */
  experimental_attachments?: Attachment[];
  /** A fresh id on every update of a streamed message. */
  revisionId?: string;
  [member: string]: unknown;
}

export interface Message extends MessageFields {
  parts: MessagePart[];
}

/** A message as stored or received, perhaps without `parts`. */
export interface IncomingMessage extends MessageFields {
  parts?: MessagePart[];
}

const ID_ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const ID_LENGTH = 16;
// The largest multiple of 62 below 256: bytes at or above it are drawn again, so every character
// is equally likely.
const UNBIASED_LIMIT = 256 - (256 % ID_ALPHABET.length);

/** A client-made id: 16 characters drawn uniformly from the digits and the two alphabets. */
export function generateMessageId(): string {
  let id = "";
  const bytes = new Uint8Array(32);
  while (id.length < ID_LENGTH) {
    crypto.getRandomValues(bytes);
    for (const byte of bytes) {
      if (byte >= UNBIASED_LIMIT) continue;
      id += ID_ALPHABET[byte % ID_ALPHABET.length];
      if (id.length === ID_LENGTH) break;
    }
  }
  return id;
}

export const MESSAGE_ID_PATTERN = /^[0-9A-Za-z]{16}$/;

/**
 * The parts of a message that arrives without them: one tool-invocation part per invocation, then
 * the reasoning (with one text detail), then the text. A message with parts keeps them.
 */
export function withParts(message: IncomingMessage): Message {
  if (Array.isArray(message.parts)) return message as Message;
  const parts: MessagePart[] = [];
  for (const toolInvocation of message.toolInvocations ?? []) parts.push({ type: "tool-invocation", toolInvocation });
  if (typeof message.reasoning === "string" && message.reasoning !== "") {
    parts.push({
      type: "reasoning",
      reasoning: message.reasoning,
      details: [{ type: "text", text: message.reasoning }],
    });
  }
  if (typeof message.content === "string" && message.content !== "")
    parts.push({ type: "text", text: message.content });
  return { ...message, parts };
}

/** Every message of a list with its parts; the list itself when nothing had to change. */
export function withPartsAll(messages: readonly IncomingMessage[]): Message[] {
  let changed = false;
  const out = messages.map((message) => {
    const filled = withParts(message);
    if (filled !== message) changed = true;
    return filled;
  });
  return changed ? out : (messages as Message[]);
}

/** The new user message: the text exactly as typed, its attachments when there is at least one. */
export function createUserMessage(text: string, attachments: readonly Attachment[] = [], now = new Date()): Message {
  const head = { id: generateMessageId(), createdAt: now, role: "user", content: text };
  const withAttachments = attachments.length > 0 ? { ...head, experimental_attachments: [...attachments] } : head;
  return { ...withAttachments, parts: [{ type: "text", text }] };
}
