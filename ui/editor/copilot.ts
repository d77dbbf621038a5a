// The box's writing copilot: POST /api/ai/copilot, answered as "data: " lines, each a JSON object
// whose `text` is the next piece, ended by "data: [DONE]". The editor page sends it with the
// authentication header of every box request (its `send`).

export const COPILOT_SYSTEM =
  "You are a helpful writing assistant. Generate or improve text based on the user prompt. Return only the generated text without any explanations or markdown formatting. Respond in the same language as the input text.";

/** The prompt alone, or the prompt and the quoted text it applies to. */
export function copilotPrompt(prompt: string, selected: string): string {
  return selected === "" ? prompt : `${prompt}\n\nText to modify: "${selected}"`;
}

export class CopilotError extends Error {
  override name = "CopilotError";
}

export interface CopilotRequest {
  boxAddress: string;
  prompt: string;
  /** Each non-empty piece as it arrives. */
  onPiece: (piece: string) => void;
  signal?: AbortSignal;
  send?: typeof fetch;
}

/**
 * Streams one answer; resolves with the whole text when the reply ends. Rejects when the box
 * answers with an error status, sends no body, reports an error in the stream, or the request
 * is stopped; pieces already passed to `onPiece` stay delivered.
 */
export async function streamCopilot({
  boxAddress,
  prompt,
  onPiece,
  signal,
  send = fetch,
}: CopilotRequest): Promise<string> {
  const response = await send(`${boxAddress}/api/ai/copilot`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ system: COPILOT_SYSTEM, prompt, stream: true }),
    signal,
  });
  if (!response.ok) throw new CopilotError(`The copilot answered ${response.status}`);
  if (!response.body) throw new CopilotError("The copilot sent no answer");

  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffered = "";
  let whole = "";

  /** Reads one line; true at the end of the answer. */
  const line = (raw: string): boolean => {
    const text = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    if (!text.startsWith("data: ")) return false;
    const payload = text.slice(6);
    if (payload.trim() === "[DONE]") return true;
    let item: unknown;
    try {
      item = JSON.parse(payload);
    } catch {
      return false;
    }
    if (!item || typeof item !== "object") return false;
    const { text: piece, error } = item as { text?: unknown; error?: unknown };
    if (typeof error === "string" && error !== "") throw new CopilotError(error);
    if (typeof piece === "string" && piece !== "") {
      whole += piece;
      onPiece(piece);
    }
    return false;
  };

  try {
    for (;;) {
      const { done, value } = await reader.read();
      buffered += decoder.decode(value, { stream: !done });
      let end = buffered.indexOf("\n");
      while (end >= 0) {
        const next = buffered.slice(0, end);
        buffered = buffered.slice(end + 1);
        if (line(next)) return whole;
        end = buffered.indexOf("\n");
      }
      if (done) {
        if (buffered !== "") line(buffered);
        return whole;
      }
    }
  } finally {
    reader.cancel().catch(() => undefined);
  }
}
