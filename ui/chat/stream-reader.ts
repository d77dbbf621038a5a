// Reading the chat stream: the body's chunks are cut into lines, and each line is folded into the
// assistant message. The working message is a private draft; an update hands out a shallow copy of
// it. Whatever an update has handed out is never changed afterwards: a list is copied before its
// first change after an update, and a changed part is a new object. So an update costs the same at
// the end of a long reply as at its start (strings and untouched parts are shared, never copied),
// and every update handed out stays as it was.

import {
  generateMessageId,
  type Message,
  type MessagePart,
  type ReasoningDetail,
  type ReasoningPart,
  type ToolInvocation,
} from "./message";
import { PartialJsonReader } from "./partial-json";
import { parseStreamLine, type StreamPart, type Usage } from "./stream-parts";

export interface ChatStreamUpdate {
  /** A snapshot of the reply with a fresh `revisionId`. */
  message: Message;
  /** Every "data" value of this reply so far. */
  data: readonly unknown[];
  /** True when the reply continues (and replaces) the last message of the sent list. */
  replaceLast: boolean;
}

export interface ChatStreamFinish {
  message: Message;
  /** "unknown" unless a finish part named one. */
  finishReason: string;
  usage: Usage;
}

/** Members a box may not set on an invocation: the client keeps these, and none reach a prototype. */
const CLIENT_OWNED = new Set(["state", "step", "toolCallId"]);
const NEVER_COPIED = new Set(["__proto__", "constructor", "prototype"]);

/** Copies the box's own, ordinary members onto `target`, after the client's own fields. */
function mergeBoxMembers(target: Record<string, unknown>, value: Record<string, unknown>): void {
  for (const key of Object.keys(value)) {
    if (NEVER_COPIED.has(key) || CLIENT_OWNED.has(key)) continue;
    target[key] = value[key];
  }
}

interface StreamingCall {
  /** Reads the argument text received so far. */
  args: PartialJsonReader;
  step: number;
  toolName: string;
  /** Position in `toolInvocations`. */
  index: number;
  /** Set once the call (or its result) has arrived; later deltas are ignored. */
  complete: boolean;
}

export interface AssemblerOptions {
  /** Where warnings about skipped lines go; the console by default. */
  warn?: (message: string) => void;
  now?: () => Date;
  /** Stops the reading; the reading then fails with the signal's reason. */
  signal?: AbortSignal;
}

function replaced<T>(list: readonly T[], index: number, item: T): T[] {
  const copy = list.slice();
  copy[index] = item;
  return copy;
}

/** Folds the lines of one reply into the assistant message, in arrival order. */
export class AssistantMessageAssembler {
  readonly continuation: boolean;
  private readonly message: Message;
  /** Whether `parts` and `toolInvocations` are this draft's own, not yet handed out. */
  private ownParts = true;
  private ownInvocations = true;
  private step: number;
  private textIndex = -1;
  private reasoningIndex = -1;
  private detailIndex = -1;
  private readonly streaming = new Map<string, StreamingCall>();
  /** First invocation and first tool-invocation part of each call id. */
  private readonly invocationIndex = new Map<string, number>();
  private readonly partIndex = new Map<string, number>();
  private readonly warned = new Set<string>();
  private data: readonly unknown[] = [];
  private finishReason = "unknown";
  private usage: Usage = { promptTokens: NaN, completionTokens: NaN, totalTokens: NaN };
  private readonly warn: (message: string) => void;

  constructor(sent: readonly Message[], options: AssemblerOptions = {}) {
    this.warn = options.warn ?? ((message) => console.warn(message));
    const last = sent.at(-1);
    this.continuation = last?.role === "assistant";
    if (last !== undefined && this.continuation) {
      this.message = structuredClone(last);
      const steps = (this.message.toolInvocations ?? []).map((invocation) => invocation.step);
      this.step = steps.length > 0 ? 1 + Math.max(...steps) : 0;
      this.message.toolInvocations?.forEach((invocation, index) => {
        if (!this.invocationIndex.has(invocation.toolCallId)) this.invocationIndex.set(invocation.toolCallId, index);
      });
      this.message.parts.forEach((part, index) => {
        if (part.type !== "tool-invocation") return;
        const id = part.toolInvocation.toolCallId;
        if (!this.partIndex.has(id)) this.partIndex.set(id, index);
      });
    } else {
      const now = options.now?.() ?? new Date();
      this.message = { id: generateMessageId(), createdAt: now, role: "assistant", content: "", parts: [] };
      this.step = 0;
    }
  }

  /** Handles one non-empty line; returns the update it causes, if any. Throws on a failure. */
  handleLine(line: string): ChatStreamUpdate | null {
    // Text is most of a reply: read it without the general part record.
    if (line.charCodeAt(0) === 48 && line.charCodeAt(1) === 58) {
      const value: unknown = JSON.parse(line.slice(2));
      if (typeof value === "string") {
        this.appendText(value);
        return this.update();
      }
    }
    return this.handlePart(parseStreamLine(line));
  }

  handlePart(part: StreamPart): ChatStreamUpdate | null {
    switch (part.type) {
      case "text":
        this.appendText(part.value);
        break;
      case "reasoning":
        this.appendReasoning(part.value);
        break;
      case "reasoning_signature":
        this.signReasoning(part.value.signature);
        return null;
      case "redacted_reasoning":
        this.appendRedacted(part.value.data);
        break;
      case "file":
        this.appendPart({ type: "file", mimeType: part.value.mimeType, data: part.value.data });
        break;
      case "source":
        this.appendPart({ type: "source", source: part.value });
        break;
      case "tool_call_streaming_start":
        this.startToolCall(part.value.toolCallId, part.value.toolName);
        break;
      case "tool_call_delta":
        if (!this.applyDelta(part.value.toolCallId, part.value.argsTextDelta)) return null;
        break;
      case "tool_call":
        this.completeToolCall(part.value);
        break;
      case "tool_result":
        this.applyResult(part.value);
        break;
      case "data":
        this.data = [...this.data, ...part.value];
        break;
      case "message_annotations":
        // A new list each time: the one handed out before stays as it was.
        if (part.value.length > 0) this.message.annotations = [...(this.message.annotations ?? []), ...part.value];
        break;
      case "start_step":
        if (!this.continuation) this.message.id = part.value.messageId;
        this.appendPart({ type: "step-start" });
        break;
      case "finish_step":
        this.step += 1;
        if (!part.value.isContinued) this.textIndex = -1;
        this.reasoningIndex = -1;
        this.detailIndex = -1;
        return null;
      case "finish_message":
        this.finishReason = part.value.finishReason;
        if (part.value.usage) this.usage = part.value.usage;
        return null;
      case "error":
        throw new Error(part.value);
    }
    return this.update();
  }

  /** The final message with the finish reason and usage. */
  finish(): ChatStreamFinish {
    this.handOut();
    return { message: { ...this.message }, finishReason: this.finishReason, usage: this.usage };
  }

  private update(): ChatStreamUpdate {
    this.message.revisionId = generateMessageId();
    this.handOut();
    return { message: { ...this.message }, data: this.data, replaceLast: this.continuation };
  }

  /** The lists now belong to a copy handed out; the next change copies them first. */
  private handOut(): void {
    this.ownParts = false;
    this.ownInvocations = false;
  }

  private get parts(): MessagePart[] {
    return this.message.parts;
  }

  private writableParts(): MessagePart[] {
    if (!this.ownParts) {
      this.message.parts = this.message.parts.slice();
      this.ownParts = true;
    }
    return this.message.parts;
  }

  private appendPart(part: MessagePart): number {
    return this.writableParts().push(part) - 1;
  }

  private setPart(index: number, part: MessagePart): void {
    this.writableParts()[index] = part;
  }

  private appendText(value: string): void {
    const current = this.textIndex >= 0 ? this.parts[this.textIndex] : undefined;
    if (current?.type === "text") this.setPart(this.textIndex, { type: "text", text: current.text + value });
    else this.textIndex = this.appendPart({ type: "text", text: value });
    this.message.content += value;
  }

  private currentReasoning(): ReasoningPart | undefined {
    const part = this.reasoningIndex >= 0 ? this.parts[this.reasoningIndex] : undefined;
    return part?.type === "reasoning" ? part : undefined;
  }

  private appendReasoning(value: string): void {
    const part = this.currentReasoning();
    const detail = part && this.detailIndex >= 0 ? part.details[this.detailIndex] : undefined;
    if (part === undefined) {
      this.reasoningIndex = this.appendPart({
        type: "reasoning",
        reasoning: value,
        details: [{ type: "text", text: value }],
      });
      this.detailIndex = 0;
    } else {
      let details: ReasoningDetail[];
      if (detail?.type === "text")
        details = replaced(part.details, this.detailIndex, { ...detail, text: detail.text + value });
      else {
        details = [...part.details, { type: "text", text: value }];
        this.detailIndex = details.length - 1;
      }
      this.setPart(this.reasoningIndex, { ...part, reasoning: part.reasoning + value, details });
    }
    this.message.reasoning = (this.message.reasoning ?? "") + value;
  }

  private signReasoning(signature: string): void {
    const part = this.currentReasoning();
    const detail = part && this.detailIndex >= 0 ? part.details[this.detailIndex] : undefined;
    if (!part || detail?.type !== "text") return;
    const details = replaced(part.details, this.detailIndex, { ...detail, signature });
    this.setPart(this.reasoningIndex, { ...part, details });
  }

  private appendRedacted(data: string): void {
    let part = this.currentReasoning();
    if (part === undefined) {
      part = { type: "reasoning", reasoning: "", details: [] };
      this.reasoningIndex = this.appendPart(part);
    }
    this.setPart(this.reasoningIndex, { ...part, details: [...part.details, { type: "redacted", data }] });
    this.detailIndex = -1;
  }

  // ---- tool invocations ----

  private writableInvocations(): ToolInvocation[] {
    if (this.message.toolInvocations === undefined) {
      this.message.toolInvocations = [];
      this.ownInvocations = true;
    } else if (!this.ownInvocations) {
      this.message.toolInvocations = this.message.toolInvocations.slice();
      this.ownInvocations = true;
    }
    return this.message.toolInvocations;
  }

  private setInvocation(index: number, invocation: ToolInvocation): void {
    this.writableInvocations()[index] = invocation;
  }

  private appendInvocation(invocation: ToolInvocation): number {
    const index = this.writableInvocations().push(invocation) - 1;
    if (!this.invocationIndex.has(invocation.toolCallId)) this.invocationIndex.set(invocation.toolCallId, index);
    return index;
  }

  /** The first tool-invocation part of the same call gets the invocation; else a new part. */
  private putInParts(invocation: ToolInvocation): void {
    const index = this.partIndex.get(invocation.toolCallId);
    const part: MessagePart = { type: "tool-invocation", toolInvocation: invocation };
    if (index !== undefined) this.setPart(index, part);
    else this.partIndex.set(invocation.toolCallId, this.appendPart(part));
  }

  private startToolCall(toolCallId: string, toolName: string): void {
    const index = this.writableInvocations().length;
    this.streaming.set(toolCallId, {
      args: new PartialJsonReader(),
      step: this.step,
      toolName,
      index,
      complete: false,
    });
    const invocation: ToolInvocation = { state: "partial-call", step: this.step, toolCallId, toolName };
    this.appendInvocation(invocation);
    this.putInParts(invocation);
  }

  private warnOnce(key: string, message: string): void {
    if (this.warned.has(key)) return;
    this.warned.add(key);
    this.warn(message);
  }

  /** False when the delta is skipped: its call never started streaming, or is complete already. */
  private applyDelta(toolCallId: string, delta: string): boolean {
    const entry = this.streaming.get(toolCallId);
    if (entry === undefined) {
      this.warnOnce(
        `unknown:${toolCallId}`,
        `Skipping argument deltas for tool call ${toolCallId}: it never started streaming.`,
      );
      return false;
    }
    if (entry.complete) {
      this.warnOnce(
        `late:${toolCallId}`,
        `Skipping argument deltas for tool call ${toolCallId}: the call is complete.`,
      );
      return false;
    }
    const parsed = entry.args.append(delta);
    const invocation: ToolInvocation = {
      state: "partial-call",
      step: entry.step,
      toolCallId,
      toolName: entry.toolName,
    };
    if (parsed.state !== "absent") invocation.args = parsed.value;
    this.setInvocation(entry.index, invocation);
    this.putInParts(invocation);
    return true;
  }

  private completeToolCall(value: { toolCallId: string } & Record<string, unknown>): void {
    const invocation = { state: "call", step: this.step } as ToolInvocation;
    mergeBoxMembers(invocation, value);
    invocation.toolCallId = value.toolCallId;
    const entry = this.streaming.get(value.toolCallId);
    if (entry !== undefined) {
      this.setInvocation(entry.index, invocation);
      entry.complete = true;
    } else {
      this.appendInvocation(invocation);
    }
    this.putInParts(invocation);
  }

  private applyResult(value: { toolCallId: string } & Record<string, unknown>): void {
    const list = this.message.toolInvocations;
    if (list === undefined) throw new Error("tool_result must be preceded by a tool_call");
    const index = this.invocationIndex.get(value.toolCallId);
    const found = index === undefined ? undefined : list[index];
    if (index === undefined || found === undefined) {
      throw new Error("tool_result must be preceded by a tool_call with the same toolCallId");
    }
    const invocation: ToolInvocation = { ...found, state: "result" };
    mergeBoxMembers(invocation, value);
    this.setInvocation(index, invocation);
    this.putInParts(invocation);
    const entry = this.streaming.get(value.toolCallId);
    if (entry !== undefined) entry.complete = true;
  }
}

const LINE_FEED = 10;

function joinChunks(chunks: readonly Uint8Array[], length: number): Uint8Array {
  if (chunks.length === 1) return chunks[0]!;
  const joined = new Uint8Array(length);
  let offset = 0;
  for (const chunk of chunks) {
    joined.set(chunk, offset);
    offset += chunk.length;
  }
  return joined;
}

/**
 * Cuts a body into lines. Chunks are held until one ends with a line feed (or the body ends), then
 * decoded together, so a line or a character split across chunks is handled once, whole. Empty
 * lines are skipped. A failure in `onLine` stops the reading and is passed on.
 */
export async function readStreamLines(
  body: ReadableStream<Uint8Array>,
  onLine: (line: string) => void,
  signal?: AbortSignal,
): Promise<void> {
  const reader = body.getReader();
  // A cancel ends the wait for the next chunk even where the body itself ignores the signal.
  const cancel = () => void reader.cancel(signal?.reason).catch(() => undefined);
  signal?.addEventListener("abort", cancel, { once: true });
  const decoder = new TextDecoder();
  let pending: Uint8Array[] = [];
  let pendingLength = 0;
  const flush = (final: boolean) => {
    const text = decoder.decode(joinChunks(pending, pendingLength), { stream: !final });
    pending = [];
    pendingLength = 0;
    let start = 0;
    for (;;) {
      const end = text.indexOf("\n", start);
      const line = end === -1 ? text.slice(start) : text.slice(start, end);
      if (line !== "") onLine(line);
      if (end === -1) break;
      start = end + 1;
    }
  };
  try {
    for (;;) {
      if (signal?.aborted) throw signal.reason;
      const { done, value } = await reader.read();
      if (signal?.aborted) throw signal.reason;
      if (done) {
        flush(true);
        return;
      }
      pending.push(value);
      pendingLength += value.length;
      if (value.length > 0 && value[value.length - 1] === LINE_FEED) flush(false);
    }
  } catch (error) {
    await reader.cancel(error).catch(() => undefined);
    throw error;
  } finally {
    signal?.removeEventListener("abort", cancel);
    reader.releaseLock();
  }
}

/**
 * Reads a reply body to its end, handing every update to `onUpdate` before the next line is read.
 * Resolves with the final message, finish reason and usage; rejects with the first failure, after
 * the updates before it were handed out.
 */
export async function readChatStream(
  body: ReadableStream<Uint8Array>,
  sent: readonly Message[],
  onUpdate: (update: ChatStreamUpdate) => void,
  options?: AssemblerOptions,
): Promise<ChatStreamFinish> {
  const assembler = new AssistantMessageAssembler(sent, options);
  await readStreamLines(
    body,
    (line) => {
      const update = assembler.handleLine(line);
      if (update) onUpdate(update);
    },
    options?.signal,
  );
  return assembler.finish();
}
