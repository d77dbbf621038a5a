import type { ServerResponse } from "node:http";

export interface Usage {
  promptTokens: number;
  completionTokens: number;
}

type Json = unknown;
type MessagePart = Record<string, Json>;

interface ToolInvocation {
  state: "partial-call" | "call" | "result";
  step: number;
  toolCallId: string;
  toolName: string;
  args?: Json;
  result?: Json;
}

/** The assistant message being written: what the reader on the other end assembles, kept here for storage. */
export interface AssistantMessage {
  id: string;
  createdAt: Date;
  role: "assistant";
  content: string;
  parts: MessagePart[];
  reasoning?: string;
  toolInvocations?: ToolInvocation[];
  annotations?: Json[];
  [key: string]: Json;
}

/**
 * Writes the chat stream: one typed line per part ("0:" text, "9:" tool call,
 * "d:" finish...), and folds every part into the assistant message the same
 * way the reader does, so the box stores exactly what the client saw, also
 * when the reply is cut short.
 */
export class ChatStreamWriter {
  readonly message: AssistantMessage;
  #step: number;
  #text: MessagePart | undefined;
  #reasoning: MessagePart | undefined;
  #reasoningDetail: MessagePart | undefined;
  readonly #streamingArgs = new Map<string, string>();
  #outputTokens = 0;

  constructor(
    private readonly res: ServerResponse,
    private readonly signal: AbortSignal,
    message: AssistantMessage,
    continuation: boolean,
  ) {
    this.message = message;
    const steps = (message.toolInvocations ?? []).map((t) => t.step);
    this.#step = continuation && steps.length > 0 ? Math.max(...steps) + 1 : 0;
  }

  /** True once the client has gone: nothing more is written. */
  get stopped(): boolean {
    return this.signal.aborted;
  }

  get outputTokens(): number {
    return this.#outputTokens;
  }

  #line(code: string, value: Json): boolean {
    if (this.signal.aborted || this.res.destroyed) return false;
    this.res.write(`${code}:${JSON.stringify(value)}\n`);
    return true;
  }

  startStep(): void {
    if (!this.#line("f", { messageId: this.message.id })) return;
    this.message.parts.push({ type: "step-start" });
  }

  text(value: string): void {
    if (!this.#line("0", value)) return;
    this.#outputTokens += countTokens(value);
    if (this.#text) this.#text.text = `${this.#text.text as string}${value}`;
    else {
      this.#text = { type: "text", text: value };
      this.message.parts.push(this.#text);
    }
    this.message.content += value;
  }

  reasoning(value: string): void {
    if (!this.#line("g", value)) return;
    this.#outputTokens += countTokens(value);
    if (this.#reasoningDetail) this.#reasoningDetail.text = `${this.#reasoningDetail.text as string}${value}`;
    else {
      this.#reasoningDetail = { type: "text", text: value };
      if (this.#reasoning) (this.#reasoning.details as MessagePart[]).push(this.#reasoningDetail);
    }
    if (this.#reasoning) this.#reasoning.reasoning = `${this.#reasoning.reasoning as string}${value}`;
    else {
      this.#reasoning = { type: "reasoning", reasoning: value, details: [this.#reasoningDetail] };
      this.message.parts.push(this.#reasoning);
    }
    this.message.reasoning = `${this.message.reasoning ?? ""}${value}`;
  }

  reasoningSignature(signature: string): void {
    if (!this.#line("j", { signature })) return;
    if (this.#reasoningDetail) this.#reasoningDetail.signature = signature;
  }

  redactedReasoning(data: string): void {
    if (!this.#line("i", { data })) return;
    if (!this.#reasoning) {
      this.#reasoning = { type: "reasoning", reasoning: "", details: [] };
      this.message.parts.push(this.#reasoning);
    }
    (this.#reasoning.details as MessagePart[]).push({ type: "redacted", data });
    this.#reasoningDetail = undefined;
  }

  source(source: Record<string, Json>): void {
    if (this.#line("h", source)) this.message.parts.push({ type: "source", source });
  }

  file(mimeType: string, data: string): void {
    if (this.#line("k", { data, mimeType })) this.message.parts.push({ type: "file", mimeType, data });
  }

  /** Stream data: read by the client beside the message, never stored in it. */
  data(values: Json[]): void {
    this.#line("2", values);
  }

  annotate(values: Json[]): void {
    if (this.#line("8", values)) this.message.annotations = [...(this.message.annotations ?? []), ...values];
  }

  toolStreamingStart(toolCallId: string, toolName: string): void {
    if (!this.#line("b", { toolCallId, toolName })) return;
    this.#streamingArgs.set(toolCallId, "");
    this.#putInvocation({ state: "partial-call", step: this.#step, toolCallId, toolName });
  }

  toolArgsDelta(toolCallId: string, argsTextDelta: string): void {
    if (!this.#line("c", { toolCallId, argsTextDelta })) return;
    const text = (this.#streamingArgs.get(toolCallId) ?? "") + argsTextDelta;
    this.#streamingArgs.set(toolCallId, text);
    const current = this.#invocation(toolCallId);
    if (!current) return;
    const partial: ToolInvocation = {
      state: "partial-call",
      step: current.step,
      toolCallId,
      toolName: current.toolName,
    };
    const args = parseOrUndefined(text);
    if (args !== undefined) partial.args = args;
    this.#putInvocation(partial);
  }

  toolCall(toolCallId: string, toolName: string, args: Record<string, Json>): void {
    if (!this.#line("9", { toolCallId, toolName, args })) return;
    this.#streamingArgs.delete(toolCallId);
    const step = this.#invocation(toolCallId)?.step ?? this.#step;
    this.#putInvocation({ state: "call", step, toolCallId, toolName, args });
  }

  toolResult(toolCallId: string, result: Json): void {
    if (!this.#line("a", { toolCallId, result })) return;
    const current = this.#invocation(toolCallId);
    if (current) this.#putInvocation({ ...current, state: "result", result });
  }

  finishStep(finishReason: string, usage: Usage, isContinued = false): void {
    if (!this.#line("e", { finishReason, usage, isContinued })) return;
    this.#step += 1;
    if (!isContinued) this.#text = undefined;
    this.#reasoning = undefined;
    this.#reasoningDetail = undefined;
  }

  finishMessage(finishReason: string, usage: Usage): void {
    this.#line("d", { finishReason, usage });
  }

  error(message: string): void {
    this.#line("3", message);
  }

  #invocation(toolCallId: string): ToolInvocation | undefined {
    return this.message.toolInvocations?.find((t) => t.toolCallId === toolCallId);
  }

  /** Replaces the invocation with the same id (keeping its place in the parts), or appends it. */
  #putInvocation(invocation: ToolInvocation): void {
    const list = (this.message.toolInvocations ??= []);
    const at = list.findIndex((t) => t.toolCallId === invocation.toolCallId);
    if (at >= 0) list[at] = invocation;
    else list.push(invocation);
    const part = this.message.parts.find(
      (p) => p.type === "tool-invocation" && (p.toolInvocation as ToolInvocation).toolCallId === invocation.toolCallId,
    );
    if (part) part.toolInvocation = invocation;
    else this.message.parts.push({ type: "tool-invocation", toolInvocation: invocation });
  }
}

/** A rough token count (about four characters a token), for the usage the stream reports. */
export function countTokens(text: string): number {
  return Math.max(1, Math.ceil(text.length / 4));
}

function parseOrUndefined(text: string): Json {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
