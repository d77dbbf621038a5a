import { describe, expect, it } from "vitest";
import { COPILOT_SYSTEM, copilotPrompt, streamCopilot } from "./copilot";

/** A reply whose body arrives in exactly these chunks (bytes, so a character may be split). */
function reply(chunks: (string | Uint8Array)[], status = 200): Response {
  const encoder = new TextEncoder();
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
      controller.close();
    },
  });
  return new Response(body, { status });
}

async function run(response: Response | Error) {
  const requests: { url: string; init: RequestInit }[] = [];
  const pieces: string[] = [];
  const send = (async (url: string, init: RequestInit) => {
    requests.push({ url, init });
    if (response instanceof Error) throw response;
    return response;
  }) as unknown as typeof fetch;
  const outcome = await streamCopilot({
    boxAddress: "http://box",
    prompt: "p",
    onPiece: (p) => pieces.push(p),
    send,
  }).then(
    (text) => ({ text }),
    (error: Error) => ({ error: error.message }),
  );
  return { outcome, pieces, requests };
}

describe("the copilot request", () => {
  it("posts the system text, the prompt and stream, without credentials", async () => {
    const { requests } = await run(reply(["data: [DONE]\n\n"]));
    expect(requests).toHaveLength(1);
    expect(requests[0]!.url).toBe("http://box/api/ai/copilot");
    expect(requests[0]!.init.headers).toEqual({ "Content-Type": "application/json" });
    expect(JSON.parse(requests[0]!.init.body as string)).toEqual({ system: COPILOT_SYSTEM, prompt: "p", stream: true });
  });

  it.each([
    ["", "Scrivi", "Scrivi"],
    ["il gatto", "Semplifica", 'Semplifica\n\nText to modify: "il gatto"'],
  ])("selected %j gives the prompt to send", (selected, prompt, sent) => {
    expect(copilotPrompt(prompt, selected)).toBe(sent);
  });
});

describe("reading the streamed answer", () => {
  const euro = new TextEncoder().encode('data: {"text":"€"}\n');
  it.each([
    [
      "pieces in order, up to [DONE]",
      ['data: {"text":"Ciao"}\n\ndata: {"text":" mondo"}\n\ndata: [DONE]\n\ndata: {"text":"dopo"}\n'],
      ["Ciao", " mondo"],
    ],
    ["a line split across chunks", ['data: {"te', 'xt":"intero"}\n', "data: [DONE]\n"], ["intero"]],
    ["a character split across chunks", [euro.slice(0, 15), euro.slice(15), "data: [DONE]\n"], ["€"]],
    ["CRLF line ends", ['data: {"text":"a"}\r\n\r\ndata: [DONE]\r\n'], ["a"]],
    [
      "other lines, bad JSON and empty pieces ignored",
      [': ping\nevent: x\ndata: {oops\ndata: {"text":""}\ndata: {"text":"ok"}\n'],
      ["ok"],
    ],
    ["a last line without its line end", ['data: {"text":"fine"}'], ["fine"]],
  ])("%s", async (_, chunks, pieces) => {
    const result = await run(reply(chunks));
    expect(result.pieces).toEqual(pieces);
    expect(result.outcome).toEqual({ text: pieces.join("") });
  });

  it.each([
    ["an error status", reply(["nope"], 503), "The copilot answered 503"],
    ["no connection", new TypeError("Failed to fetch"), "Failed to fetch"],
    ["an error reported in the stream", reply(['data: {"error":"model down"}\ndata: [DONE]\n']), "model down"],
  ])("fails on %s", async (_, response, message) => {
    const result = await run(response);
    expect(result.outcome).toEqual({ error: message });
  });

  it("keeps the pieces delivered before a failure", async () => {
    const result = await run(reply(['data: {"text":"prima"}\n', 'data: {"error":"interrotto"}\n']));
    expect(result.pieces).toEqual(["prima"]);
    expect(result.outcome).toEqual({ error: "interrotto" });
  });
});
