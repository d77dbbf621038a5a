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
/**
 * A stored part the client cannot read, shown as such inside its message. It keeps the part as it
 * came, so the conversation goes back to the box unchanged.
 */
export type UnreadablePart = { type: "unreadable"; original: unknown };

export type MessagePart =
  TextPart | ReasoningPart | ToolInvocationPart | SourcePart | FilePart | StepStartPart | ImagePart | UnreadablePart;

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
const ID_CODES = Array.from(ID_ALPHABET, (c) => c.charCodeAt(0));
const ID_LENGTH = 16;

// Ids are made for every streamed update, so they come from a fast generator (sfc32) seeded from
// the platform's cryptographic source rather than from a draw of that source per id, which would
// cost more than the rest of folding a line. They name messages; they are not secrets. The state
// lives in a typed array and all arithmetic stays within 32-bit integers, which keeps it unboxed.
const state = crypto.getRandomValues(new Uint32Array(4));

function next32(): number {
  const a = state[0]!;
  const b = state[1]!;
  const c = state[2]!;
  const d = state[3]!;
  const t = (a + b + d) | 0;
  state[3] = d + 1;
  state[0] = b ^ (b >>> 9);
  state[1] = c + (c << 3);
  state[2] = ((c << 21) | (c >>> 11)) + t;
  return t;
}

const codes = new Array<number>(ID_LENGTH).fill(0);

/**
 * A client-made id: 16 characters drawn uniformly from the digits and the two alphabets. Each
 * character takes six random bits; the two values past the alphabet are drawn again.
 */
export function generateMessageId(): string {
  let count = 0;
  let word = next32();
  let bits = 32;
  while (count < ID_LENGTH) {
    if (bits < 6) {
      word = next32();
      bits = 32;
    }
    const value = word & 63;
    word >>>= 6;
    bits -= 6;
    if (value < ID_CODES.length) codes[count++] = ID_CODES[value]!;
  }
  return String.fromCharCode.apply(null, codes);
}

export const MESSAGE_ID_PATTERN = /^[0-9A-Za-z]{16}$/;

const TOOL_STATES: ReadonlySet<unknown> = new Set(["partial-call", "call", "result"]);

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isToolInvocation(value: unknown): value is ToolInvocation {
  return (
    isRecord(value) &&
    typeof value.toolName === "string" &&
    typeof value.toolCallId === "string" &&
    TOOL_STATES.has(value.state)
  );
}

/** Whether every view can show this part as what its type says. */
export function isReadablePart(part: unknown): part is MessagePart {
  if (!isRecord(part)) return false;
  switch (part.type) {
    case "text":
      return typeof part.text === "string";
    case "reasoning":
      return typeof part.reasoning === "string";
    case "tool-invocation":
      return isToolInvocation(part.toolInvocation);
    case "image":
      return typeof part.image === "string";
    case "source":
    case "file":
    case "step-start":
      return true;
    case "unreadable":
      return "original" in part;
    default:
      return false;
  }
}

/** The parts with each one the client cannot read put inside an unreadable part; the list itself when all are readable. */
function readableParts(parts: readonly unknown[]): MessagePart[] {
  if (parts.every(isReadablePart)) return parts as MessagePart[];
  return parts.map((part) => (isReadablePart(part) ? part : { type: "unreadable", original: part }));
}

/**
 * The parts of a message that arrives without them: one tool-invocation part per invocation, then
 * the reasoning (with one text detail), then the text. A message with parts keeps them, each part
 * it holds that the client cannot read becoming an unreadable part.
 */
export function withParts(message: IncomingMessage): Message {
  if (Array.isArray(message.parts)) {
    const parts = readableParts(message.parts);
    return parts === message.parts ? (message as Message) : { ...message, parts };
  }
  const parts: MessagePart[] = [];
  const invocations: unknown[] = Array.isArray(message.toolInvocations) ? message.toolInvocations : [];
  for (const toolInvocation of invocations)
    parts.push(
      isToolInvocation(toolInvocation)
        ? { type: "tool-invocation", toolInvocation }
        : { type: "unreadable", original: { type: "tool-invocation", toolInvocation } },
    );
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

/** The message as the box gave it: each unreadable part back to the part it stands for. */
export function asStored(message: Message): Message {
  if (!message.parts.some((part) => part.type === "unreadable")) return message;
  return {
    ...message,
    parts: message.parts.map((part) => (part.type === "unreadable" ? (part.original as MessagePart) : part)),
  };
}

/** The new user message: the text exactly as typed, its attachments when there is at least one. */
export function createUserMessage(text: string, attachments: readonly Attachment[] = [], now = new Date()): Message {
  const head = { id: generateMessageId(), createdAt: now, role: "user", content: text };
  const withAttachments = attachments.length > 0 ? { ...head, experimental_attachments: [...attachments] } : head;
  return { ...withAttachments, parts: [{ type: "text", text }] };
}
