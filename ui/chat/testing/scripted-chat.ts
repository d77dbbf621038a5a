// A chat endpoint the test speaks for: every request is recorded and waits until the test answers
// it; the reply's body is written line by line. A cancelled request fails the way the platform's
// fetch does: the pending request or the body's next read rejects with an abort error.

export interface ScriptedRequest {
  url: string;
  init: RequestInit;
  /** The parsed JSON body. */
  body: Record<string, unknown>;
  /** The raw body text, members in the order they were written. */
  text: string;
  signal: AbortSignal;
  /** Answers with a streamed body (status 200 unless given). */
  respond(status?: number): void;
  /** Answers with a status and a plain body text. */
  respondText(status: number, text: string): void;
  /** Answers 200 with no body at all. */
  respondEmpty(): void;
  /** Writes raw text into the body. */
  write(text: string): void;
  /** Writes one stream line per value: code and JSON value. */
  line(code: string, value: unknown): void;
  end(): void;
}

export interface ScriptedChat {
  fetch: typeof fetch;
  requests: ScriptedRequest[];
  /** The next request not yet handed out, once it has been sent. */
  next(): Promise<ScriptedRequest>;
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The operation was aborted.", "AbortError");
}

export function scriptedChat(): ScriptedChat {
  const requests: ScriptedRequest[] = [];
  const waiting: ((request: ScriptedRequest) => void)[] = [];
  let handedOut = 0;
  const encoder = new TextEncoder();

  const fetchFn = (input: RequestInfo | URL, init: RequestInit = {}) =>
    new Promise<Response>((resolve, reject) => {
      const signal = init.signal ?? new AbortController().signal;
      let stream: ReadableStreamDefaultController<Uint8Array> | undefined;
      let settled = false;
      const body = new ReadableStream<Uint8Array>({ start: (c) => void (stream = c) });
      signal.addEventListener(
        "abort",
        () => {
          if (!settled) reject(abortError(signal));
          try {
            stream?.error(abortError(signal));
          } catch {
            // already closed
          }
        },
        { once: true },
      );
      const answer = (response: Response) => {
        if (settled || signal.aborted) return;
        settled = true;
        resolve(response);
      };
      const text = typeof init.body === "string" ? init.body : "";
      const request: ScriptedRequest = {
        url: input instanceof Request ? input.url : input.toString(),
        init,
        body: JSON.parse(text) as Record<string, unknown>,
        text,
        signal,
        respond: (status = 200) => answer(new Response(body, { status })),
        respondText: (status, message) => answer(new Response(message, { status })),
        respondEmpty: () => answer(new Response(null, { status: 200 })),
        write: (chunk) => stream?.enqueue(encoder.encode(chunk)),
        line: (code, value) => stream?.enqueue(encoder.encode(`${code}:${JSON.stringify(value)}\n`)),
        end: () => stream?.close(),
      };
      requests.push(request);
      waiting.shift()?.(request);
    });

  return {
    fetch: fetchFn,
    requests,
    next: () => {
      const index = handedOut++;
      const ready = requests[index];
      if (ready) return Promise.resolve(ready);
      return new Promise((resolve) => waiting.push(resolve));
    },
  };
}
