// One line of the chat stream: a single-character code, a colon, and a JSON value whose shape the
// code decides. Every refusal ends the reply with the text given here.

export interface Usage {
  promptTokens: number;
  completionTokens: number;
  totalTokens: number;
}

export type StreamPart =
  | { type: "text"; value: string }
  | { type: "data"; value: unknown[] }
  | { type: "error"; value: string }
  | { type: "message_annotations"; value: unknown[] }
  | { type: "tool_call"; value: { toolCallId: string; toolName: string; args: unknown } & Record<string, unknown> }
  | { type: "tool_result"; value: { toolCallId: string; result: unknown } & Record<string, unknown> }
  | { type: "tool_call_streaming_start"; value: { toolCallId: string; toolName: string } }
  | { type: "tool_call_delta"; value: { toolCallId: string; argsTextDelta: string } }
  | { type: "finish_message"; value: { finishReason: string; usage?: Usage } }
  | { type: "finish_step"; value: { finishReason: string; usage?: Usage; isContinued: boolean } }
  | { type: "start_step"; value: { messageId: string } }
  | { type: "reasoning"; value: string }
  | { type: "source"; value: Record<string, unknown> }
  | { type: "redacted_reasoning"; value: { data: string } }
  | { type: "reasoning_signature"; value: { signature: string } }
  | { type: "file"; value: { data: string; mimeType: string } };

type Record_ = Record<string, unknown>;

function isObject(value: unknown): value is Record_ {
  return typeof value === "object" && value !== null;
}

function hasString(value: Record_, key: string): boolean {
  return typeof value[key] === "string";
}

/** Both counts when the box sent both keys; a count that is not a number reads as NaN. */
export function readUsage(value: unknown): Usage | undefined {
  if (!isObject(value) || !("promptTokens" in value) || !("completionTokens" in value)) return undefined;
  const count = (n: unknown) => (typeof n === "number" ? n : NaN);
  const promptTokens = count(value.promptTokens);
  const completionTokens = count(value.completionTokens);
  return { promptTokens, completionTokens, totalTokens: promptTokens + completionTokens };
}

function fail(message: string): never {
  throw new Error(message);
}

type Reader = (value: unknown) => StreamPart;

const readers: Record<string, Reader> = {
  "0": (value) => (typeof value === "string" ? { type: "text", value } : fail('"text" parts expect a string value.')),
  "2": (value) => (Array.isArray(value) ? { type: "data", value } : fail('"data" parts expect an array value.')),
  "3": (value) => (typeof value === "string" ? { type: "error", value } : fail('"error" parts expect a string value.')),
  "8": (value) =>
    Array.isArray(value)
      ? { type: "message_annotations", value }
      : fail('"message_annotations" parts expect an array value.'),
  "9": (value) =>
    // `args` may be any object, an array or null; a missing member, text, number or boolean fails.
    isObject(value) && hasString(value, "toolCallId") && hasString(value, "toolName") && typeof value.args === "object"
      ? { type: "tool_call", value: value as Extract<StreamPart, { type: "tool_call" }>["value"] }
      : fail('"tool_call" parts expect an object with a "toolCallId", "toolName", and "args" property.'),
  a: (value) =>
    isObject(value) && hasString(value, "toolCallId") && "result" in value
      ? { type: "tool_result", value: value as Extract<StreamPart, { type: "tool_result" }>["value"] }
      : fail('"tool_result" parts expect an object with a "toolCallId" and a "result" property.'),
  b: (value) =>
    isObject(value) && hasString(value, "toolCallId") && hasString(value, "toolName")
      ? {
          type: "tool_call_streaming_start",
          value: { toolCallId: value.toolCallId as string, toolName: value.toolName as string },
        }
      : fail('"tool_call_streaming_start" parts expect an object with a "toolCallId" and "toolName" property.'),
  c: (value) =>
    isObject(value) && hasString(value, "toolCallId") && hasString(value, "argsTextDelta")
      ? {
          type: "tool_call_delta",
          value: { toolCallId: value.toolCallId as string, argsTextDelta: value.argsTextDelta as string },
        }
      : fail('"tool_call_delta" parts expect an object with a "toolCallId" and "argsTextDelta" property.'),
  d: (value) =>
    isObject(value) && hasString(value, "finishReason")
      ? { type: "finish_message", value: withUsage({ finishReason: value.finishReason as string }, value.usage) }
      : fail('"finish_message" parts expect an object with a "finishReason" property.'),
  e: (value) =>
    isObject(value) && hasString(value, "finishReason")
      ? {
          type: "finish_step",
          value: withUsage(
            { finishReason: value.finishReason as string, isContinued: value.isContinued === true },
            value.usage,
          ),
        }
      : fail('"finish_step" parts expect an object with a "finishReason" property.'),
  f: (value) =>
    isObject(value) && hasString(value, "messageId")
      ? { type: "start_step", value: { messageId: value.messageId as string } }
      : fail('"start_step" parts expect an object with an "id" property.'),
  g: (value) =>
    typeof value === "string" ? { type: "reasoning", value } : fail('"reasoning" parts expect a string value.'),
  h: (value) => (isObject(value) ? { type: "source", value } : fail('"source" parts expect a Source object.')),
  i: (value) =>
    isObject(value) && hasString(value, "data")
      ? { type: "redacted_reasoning", value: { data: value.data as string } }
      : fail('"redacted_reasoning" parts expect an object with a "data" property.'),
  j: (value) =>
    isObject(value) && hasString(value, "signature")
      ? { type: "reasoning_signature", value: { signature: value.signature as string } }
      : fail('"reasoning_signature" parts expect an object with a "signature" property.'),
  k: (value) =>
    isObject(value) && hasString(value, "data") && hasString(value, "mimeType")
      ? { type: "file", value: { data: value.data as string, mimeType: value.mimeType as string } }
      : fail('"file" parts expect an object with a "data" and "mimeType" property.'),
};

const readerByCode: (Reader | undefined)[] = [];
for (const [code, reader] of Object.entries(readers)) readerByCode[code.charCodeAt(0)] = reader;

function withUsage<T extends object>(value: T, usage: unknown): T & { usage?: Usage } {
  const read = readUsage(usage);
  return read === undefined ? value : { ...value, usage: read };
}

/**
 * Reads one non-empty line. The code is everything before the first colon; the rest is one JSON
 * value. A bad value throws the JSON parser's own error.
 */
export function parseStreamLine(line: string): StreamPart {
  const colon = line.indexOf(":");
  if (colon === -1) fail("Failed to parse stream string. No separator found.");
  // Codes are single characters: the reader is found by the first character's code.
  const reader = colon === 1 ? readerByCode[line.charCodeAt(0)] : undefined;
  if (reader === undefined) fail(`Failed to parse stream string. Invalid code ${line.slice(0, colon)}.`);
  return reader(JSON.parse(line.slice(2)));
}
