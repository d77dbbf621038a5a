/** A language model that answers in streamed pieces of text. */
export interface TextModel {
  readonly name: string;
  stream(messages: readonly ChatTurn[], signal: AbortSignal): AsyncIterable<string>;
}

export interface ChatTurn {
  role: "system" | "user" | "assistant";
  content: string;
}

export class ModelError extends Error {}

/**
 * Relays to any server that speaks the OpenAI chat-completions API
 * (POST {base}/chat/completions with stream: true, answered as server-sent
 * events). The key, when one is given, goes only into the request header.
 */
export function openAiCompatibleModel(baseUrl: string, model: string, apiKey?: string): TextModel {
  const endpoint = `${baseUrl.replace(/\/+$/, "")}/chat/completions`;
  return {
    name: model,
    async *stream(messages, signal) {
      let res: Response;
      try {
        res = await fetch(endpoint, {
          method: "POST",
          headers: { "content-type": "application/json", ...(apiKey ? { authorization: `Bearer ${apiKey}` } : {}) },
          body: JSON.stringify({ model, messages, stream: true }),
          signal,
        });
      } catch (err) {
        if (signal.aborted) return;
        throw new ModelError(`The model server cannot be reached: ${err instanceof Error ? err.message : String(err)}`);
      }
      if (!res.ok || !res.body) {
        const detail = (await res.text().catch(() => "")).slice(0, 300);
        throw new ModelError(`The model server answered ${res.status}${detail ? `: ${detail}` : ""}`);
      }
      const decoder = new TextDecoder();
      let pending = "";
      try {
        for await (const chunk of res.body as unknown as AsyncIterable<Uint8Array>) {
          pending += decoder.decode(chunk, { stream: true });
          const lines = pending.split("\n");
          pending = lines.pop() ?? "";
          for (const line of lines) {
            const piece = pieceOf(line);
            if (piece === null) return;
            if (piece) yield piece;
          }
        }
      } catch (err) {
        if (signal.aborted) return;
        throw err;
      }
      const last = pieceOf(pending);
      if (last) yield last;
    },
  };
}

/** The text of one event line; "" for lines without text, null at the end marker. */
function pieceOf(line: string): string | null {
  const trimmed = line.trim();
  if (!trimmed.startsWith("data:")) return "";
  const payload = trimmed.slice(5).trim();
  if (payload === "[DONE]") return null;
  try {
    const event = JSON.parse(payload) as { choices?: { delta?: { content?: unknown } }[] };
    const content = event.choices?.[0]?.delta?.content;
    return typeof content === "string" ? content : "";
  } catch {
    return "";
  }
}
