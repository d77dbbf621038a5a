// The chat controllers: one per chat endpoint and chat id, shared by every view of that chat. A
// controller holds the message list, the status, the last error, the stream data and the input,
// and runs at most one chat request at a time. A reply goes on filling its controller after the
// view that sent it has gone. A controller with work of its own (a list it sent or was given, a
// request, an error, stream data or an input) is kept for the life of the page; one that only
// shows the stored messages is let go when its last view leaves, so the page does not keep every
// chat it has shown.

import { chatRequestBody, postChat, type ChatBodyExtras, type ChatBodyMembers } from "./chat-request";
import { createUserMessage, withPartsAll, type Attachment, type IncomingMessage, type Message } from "./message";
import { readChatStream, type ChatStreamFinish, type ChatStreamUpdate } from "./stream-reader";

export type ChatStatus = "ready" | "submitted" | "streaming" | "error";

export interface ChatState {
  messages: Message[];
  status: ChatStatus;
  error: Error | undefined;
  /** The "data" values of this chat's replies, in arrival order; kept, not shown. */
  streamData: readonly unknown[];
  input: string;
}

/** What happens around one reply; runs even when no view of the chat is left. */
export interface ChatReactions {
  onResponse?: () => void;
  onFinish?: (finish: ChatStreamFinish) => void;
  onError?: (error: Error) => void;
}

export interface ChatSubmit extends ChatReactions {
  /** The cancel handle of this request (also registered as the active generation). */
  abortController: AbortController;
  attachments?: readonly Attachment[];
  body: ChatBodyExtras & ChatBodyMembers;
  /** The authentication header made for this request. */
  headers: Record<string, string>;
}

interface Run {
  abortController: AbortController;
}

/** Cancels a call `nextFrame` scheduled. */
type CancelFrame = () => void;

/** The longest a streamed change waits when the page draws no frames (hidden, or no display). */
const FRAME_FALLBACK_MS = 100;

/** Calls `run` once, before the next frame is drawn (or after a short while without frames). */
function nextFrame(run: () => void): CancelFrame {
  const fire = () => {
    cancel();
    run();
  };
  const frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(fire) : 0;
  const timer = setTimeout(fire, FRAME_FALLBACK_MS);
  function cancel() {
    if (frame !== 0) cancelAnimationFrame(frame);
    clearTimeout(timer);
  }
  return cancel;
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

export class ChatController {
  private state: ChatState = { messages: [], status: "ready", error: undefined, streamData: [], input: "" };
  private hasList = false;
  /** The list came from this page (sent, or given), not only from the stored messages. */
  private ownList = false;
  private run: Run | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    readonly api: string,
    readonly chatId: string,
    private readonly send: typeof fetch = (...args) => fetch(...args),
  ) {}

  getSnapshot = (): ChatState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    keep(this);
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size === 0 && !this.holdsOwnWork()) letGo(this);
    };
  };

  /** Whether this controller holds anything a fresh one seeded with the stored messages would not. */
  private holdsOwnWork(): boolean {
    const { input, error, streamData } = this.state;
    return this.ownList || this.run !== null || input !== "" || error !== undefined || streamData.length > 0;
  }

  /** The cancel handle of the request in flight, or null. */
  get cancelHandle(): AbortController | null {
    return this.run?.abortController ?? null;
  }

  private set(change: Partial<ChatState>): void {
    this.state = { ...this.state, ...change };
    this.notify();
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }

  /**
   * Takes the stored messages only while this controller holds no list of its own. Safe during a
   * render: other views of the chat hear of it after the render.
   */
  seed(initial: readonly IncomingMessage[]): void {
    if (this.hasList) return;
    this.hasList = true;
    this.state = { ...this.state, messages: withPartsAll(initial) };
    queueMicrotask(() => this.notify());
  }

  setMessages(messages: readonly IncomingMessage[]): void {
    this.hasList = true;
    this.ownList = true;
    this.set({ messages: withPartsAll(messages) });
  }

  setInput = (input: string): void => {
    this.set({ input });
  };

  /** Cancels the request in flight; what arrived stays, the status becomes "ready". */
  stop = (): void => {
    this.run?.abortController.abort();
  };

  /**
   * Sends the input as a new user message. Nothing happens when the input is empty or a request
   * is already in flight. Resolves when the reply has ended, failed or been cancelled.
   */
  async submit(options: ChatSubmit): Promise<void> {
    const text = this.state.input;
    if (text === "" || this.run !== null) return;
    const run: Run = { abortController: options.abortController };
    const { signal } = run.abortController;
    this.run = run;
    this.hasList = true;
    this.ownList = true;

    const sent = withPartsAll([...this.state.messages, createUserMessage(text, options.attachments)]);
    const dataBefore = this.state.streamData;
    let lastData: readonly unknown[] = [];
    let streamData = dataBefore;
    /** The newest update not shown yet, and the frame that will show it. */
    let latest: ChatStreamUpdate | null = null;
    let frame: CancelFrame | null = null;
    const showLatest = () => {
      frame?.();
      frame = null;
      const update = latest;
      latest = null;
      if (update === null || this.run !== run) return;
      if (update.data !== lastData) {
        lastData = update.data;
        streamData = update.data.length === 0 ? dataBefore : [...dataBefore, ...update.data];
      }
      const messages = update.replaceLast ? [...sent.slice(0, -1), update.message] : [...sent, update.message];
      this.set({ messages, status: "streaming", streamData });
    };
    this.set({ messages: sent, status: "submitted", error: undefined, input: "" });

    try {
      const body = await postChat({
        api: this.api,
        body: chatRequestBody(sent, options.body, options.body),
        headers: options.headers,
        signal,
        fetch: this.send,
      });
      options.onResponse?.();
      const finish = await readChatStream(
        body,
        sent,
        (update) => {
          if (this.run !== run) return;
          latest = update;
          // The first update shows at once (the status moves on); later ones wait for the next
          // frame, so a burst of lines is one change of the list, not one per line.
          if (this.state.status !== "streaming") showLatest();
          else frame ??= nextFrame(showLatest);
        },
        { signal },
      );
      showLatest();
      if (signal.aborted) throw signal.reason;
      this.run = null;
      this.set({ status: "ready" });
      options.onFinish?.(finish);
    } catch (error) {
      // Whatever arrived before the stop or the failure stays.
      showLatest();
      if (this.run === run) this.run = null;
      if (signal.aborted) {
        this.set({ status: "ready" });
        return;
      }
      const failure = asError(error);
      options.onError?.(failure);
      this.set({ error: failure, status: "error" });
    }
  }
}

const controllers = new Map<string, ChatController>();

const keyOf = (api: string, chatId: string) => `${api}\n${chatId}`;

/** A watched controller stays the chat's one, unless another took its place meanwhile. */
function keep(controller: ChatController): void {
  const key = keyOf(controller.api, controller.chatId);
  if (!controllers.has(key)) controllers.set(key, controller);
}

function letGo(controller: ChatController): void {
  const key = keyOf(controller.api, controller.chatId);
  if (controllers.get(key) === controller) controllers.delete(key);
}

/**
 * The controller of one chat, made on first use. `initial` seeds it while it holds no list yet;
 * after that its own list wins over anything read later.
 */
export function chatController(
  api: string,
  chatId: string,
  initial?: readonly IncomingMessage[],
  send?: typeof fetch,
): ChatController {
  const key = keyOf(api, chatId);
  let controller = controllers.get(key);
  if (controller === undefined) {
    controller = new ChatController(api, chatId, send);
    controllers.set(key, controller);
  }
  if (initial !== undefined) controller.seed(initial);
  return controller;
}

/** Forgets every controller; for tests, which need a fresh page. */
export function resetChatControllers(): void {
  controllers.clear();
}
