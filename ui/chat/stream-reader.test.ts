import { describe, expect, it } from "vitest";
import type { Message, ToolInvocation } from "./message";
import { parseStreamLine } from "./stream-parts";
import { AssistantMessageAssembler, readChatStream, readStreamLines, type ChatStreamUpdate } from "./stream-reader";

const line = (code: string, value: unknown) => `${code}:${JSON.stringify(value)}`;

/** Folds `lines` as one reply to `sent`; returns every update, the end and the warnings. */
function fold(lines: string[], sent: Message[] = []) {
  const warnings: string[] = [];
  const assembler = new AssistantMessageAssembler(sent, { warn: (m) => warnings.push(m) });
  const updates: ChatStreamUpdate[] = [];
  for (const l of lines) {
    const update = assembler.handleLine(l);
    if (update) updates.push(update);
  }
  return { updates, finish: assembler.finish(), warnings, last: updates.at(-1)?.message };
}

function jsonError(text: string): string {
  try {
    JSON.parse(text);
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error("valid JSON");
}

function bodyOf(chunks: (string | Uint8Array)[]): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
      controller.close();
    },
  });
}

describe("a stream line", () => {
  it.each([
    ["no colon at all", "Failed to parse stream string. No separator found."],
    ['1:"x"', "Failed to parse stream string. Invalid code 1."],
    ['4:"x"', "Failed to parse stream string. Invalid code 4."],
    ['7:"x"', "Failed to parse stream string. Invalid code 7."],
    ['A:"x"', "Failed to parse stream string. Invalid code A."],
    ['00:"x"', "Failed to parse stream string. Invalid code 00."],
    [':"x"', "Failed to parse stream string. Invalid code ."],
    ["0:1", '"text" parts expect a string value.'],
    ["2:{}", '"data" parts expect an array value.'],
    ["3:[]", '"error" parts expect a string value.'],
    ['8:"a"', '"message_annotations" parts expect an array value.'],
    [
      line("9", { toolCallId: "t", toolName: "n", args: "x" }),
      '"tool_call" parts expect an object with a "toolCallId", "toolName", and "args" property.',
    ],
    [
      line("9", { toolCallId: "t", toolName: "n", args: 1 }),
      '"tool_call" parts expect an object with a "toolCallId", "toolName", and "args" property.',
    ],
    [
      line("9", { toolCallId: "t", toolName: "n", args: true }),
      '"tool_call" parts expect an object with a "toolCallId", "toolName", and "args" property.',
    ],
    [
      line("9", { toolCallId: "t", toolName: "n" }),
      '"tool_call" parts expect an object with a "toolCallId", "toolName", and "args" property.',
    ],
    [
      line("9", { toolCallId: 1, toolName: "n", args: {} }),
      '"tool_call" parts expect an object with a "toolCallId", "toolName", and "args" property.',
    ],
    [
      line("a", { toolCallId: "t" }),
      '"tool_result" parts expect an object with a "toolCallId" and a "result" property.',
    ],
    [
      line("b", { toolCallId: "t" }),
      '"tool_call_streaming_start" parts expect an object with a "toolCallId" and "toolName" property.',
    ],
    [
      line("c", { toolCallId: "t", argsTextDelta: 1 }),
      '"tool_call_delta" parts expect an object with a "toolCallId" and "argsTextDelta" property.',
    ],
    [line("d", {}), '"finish_message" parts expect an object with a "finishReason" property.'],
    [line("e", { finishReason: 1 }), '"finish_step" parts expect an object with a "finishReason" property.'],
    [line("f", { id: "m" }), '"start_step" parts expect an object with an "id" property.'],
    ["g:null", '"reasoning" parts expect a string value.'],
    ["h:null", '"source" parts expect a Source object.'],
    ['h:"s"', '"source" parts expect a Source object.'],
    [line("i", {}), '"redacted_reasoning" parts expect an object with a "data" property.'],
    [line("j", { signature: 2 }), '"reasoning_signature" parts expect an object with a "signature" property.'],
    [line("k", { data: "x" }), '"file" parts expect an object with a "data" and "mimeType" property.'],
  ])("%s fails with %j", (text, message) => {
    expect(() => parseStreamLine(text)).toThrow(new Error(message));
  });

  it.each(["0:", '0:"unterminated', "2:[1,", "9:{toolCallId}"])("%s fails with the JSON parser's error", (text) => {
    const value = text.slice(text.indexOf(":") + 1);
    expect(() => parseStreamLine(text)).toThrow(jsonError(value));
  });

  it.each([
    ['0:"a:b:c"', { type: "text", value: "a:b:c" }],
    ["2:[1,{}]", { type: "data", value: [1, {}] }],
    [
      line("9", { toolCallId: "t", toolName: "n", args: [1] }),
      { type: "tool_call", value: { toolCallId: "t", toolName: "n", args: [1] } },
    ],
    [
      line("9", { toolCallId: "t", toolName: "n", args: null }),
      { type: "tool_call", value: { toolCallId: "t", toolName: "n", args: null } },
    ],
    [line("a", { toolCallId: "t", result: null }), { type: "tool_result", value: { toolCallId: "t", result: null } }],
    [line("e", { finishReason: "stop" }), { type: "finish_step", value: { finishReason: "stop", isContinued: false } }],
    [line("f", { messageId: "m1", extra: 1 }), { type: "start_step", value: { messageId: "m1" } }],
    ['h:{"url":"https://x"}', { type: "source", value: { url: "https://x" } }],
  ])("%s is read as %j", (text, part) => {
    expect(parseStreamLine(text)).toEqual(part);
  });

  it.each([
    [
      { promptTokens: 3, completionTokens: 4 },
      { promptTokens: 3, completionTokens: 4, totalTokens: 7 },
    ],
    [
      { promptTokens: 3, completionTokens: "many" },
      { promptTokens: 3, completionTokens: NaN, totalTokens: NaN },
    ],
    [{ promptTokens: 3 }, undefined],
    ["much", undefined],
  ])("usage %j on a finish reads as %j", (usage, read) => {
    const part = parseStreamLine(line("d", { finishReason: "stop", usage }));
    expect(part).toEqual({
      type: "finish_message",
      value: read ? { finishReason: "stop", usage: read } : { finishReason: "stop" },
    });
  });
});

describe("assembling the assistant message", () => {
  const reply = [
    line("f", { messageId: "msg-from-box" }),
    line("g", "Think"),
    line("g", "ing."),
    line("j", { signature: "sig-1" }),
    line("i", { data: "hidden" }),
    line("g", "More."),
    line("0", "Hello"),
    line("0", ", world"),
    line("b", { toolCallId: "call-1", toolName: "getWeather" }),
    line("c", { toolCallId: "call-1", argsTextDelta: '{"city":"Ro' }),
    line("c", { toolCallId: "call-1", argsTextDelta: 'me"}' }),
    line("h", { sourceType: "url", url: "https://example.org" }),
    line("9", { toolCallId: "call-1", toolName: "getWeather", args: { city: "Rome" } }),
    line("a", { toolCallId: "call-1", toolName: "getWeather", result: { temperature: 21 } }),
    line("2", [{ progress: 1 }]),
    line("8", [{ note: "a" }]),
    line("e", { finishReason: "tool-calls", isContinued: false }),
    line("f", { messageId: "second-step" }),
    line("k", { data: "aGk=", mimeType: "text/plain" }),
    line("0", "Done."),
    line("e", { finishReason: "stop" }),
    line("d", { finishReason: "stop", usage: { promptTokens: 10, completionTokens: 5 } }),
  ];

  it("folds every kind of line into parts, text, reasoning and invocations, in arrival order", () => {
    const { updates, finish, last } = fold(reply);
    const weather = {
      state: "result",
      step: 0,
      toolCallId: "call-1",
      toolName: "getWeather",
      args: { city: "Rome" },
      result: { temperature: 21 },
    };
    expect(last).toMatchObject({
      id: "second-step",
      role: "assistant",
      content: "Hello, worldDone.",
      reasoning: "Thinking.More.",
      annotations: [{ note: "a" }],
      toolInvocations: [weather],
      parts: [
        { type: "step-start" },
        {
          type: "reasoning",
          reasoning: "Thinking.More.",
          details: [
            { type: "text", text: "Thinking.", signature: "sig-1" },
            { type: "redacted", data: "hidden" },
            { type: "text", text: "More." },
          ],
        },
        { type: "text", text: "Hello, world" },
        { type: "tool-invocation", toolInvocation: weather },
        { type: "source", source: { sourceType: "url", url: "https://example.org" } },
        { type: "step-start" },
        { type: "file", mimeType: "text/plain", data: "aGk=" },
        { type: "text", text: "Done." },
      ],
    });
    // One update per line, except signatures and the two finishes.
    expect(updates).toHaveLength(reply.length - 4);
    expect(updates.every((u) => !u.replaceLast)).toBe(true);
    expect(new Set(updates.map((u) => u.message.revisionId)).size).toBe(updates.length);
    expect(updates.at(-1)?.data).toEqual([{ progress: 1 }]);
    expect(finish.finishReason).toBe("stop");
    expect(finish.usage).toEqual({ promptTokens: 10, completionTokens: 5, totalTokens: 15 });
  });

  it("shows the arguments as they grow: the string so far, then the whole object", () => {
    const { updates } = fold(reply.slice(0, 11));
    const args = updates.slice(-3).map((u) => u.message.toolInvocations?.[0]);
    expect(args).toEqual([
      { state: "partial-call", step: 0, toolCallId: "call-1", toolName: "getWeather" },
      { state: "partial-call", step: 0, toolCallId: "call-1", toolName: "getWeather", args: { city: "Ro" } },
      { state: "partial-call", step: 0, toolCallId: "call-1", toolName: "getWeather", args: { city: "Rome" } },
    ]);
  });

  it("hands out updates that later lines never change", () => {
    const { updates } = fold(reply);
    const early = updates[5]!.message;
    expect(early.content).toBe("Hello");
    expect(early.parts.at(-1)).toEqual({ type: "text", text: "Hello" });
    expect(early.toolInvocations).toBeUndefined();
  });

  it.each([
    [
      false,
      [
        { type: "text", text: "a" },
        { type: "text", text: "b" },
      ],
    ],
    [true, [{ type: "text", text: "ab" }]],
  ])("after a finished step continued=%s, text goes into %j", (isContinued, parts) => {
    const { last } = fold([line("0", "a"), line("e", { finishReason: "length", isContinued }), line("0", "b")]);
    expect(last?.parts).toEqual(parts);
  });

  it("numbers the steps of a call made after each finished step", () => {
    const { last } = fold([
      line("9", { toolCallId: "a", toolName: "calculate", args: {} }),
      line("e", { finishReason: "tool-calls" }),
      line("e", { finishReason: "tool-calls" }),
      line("9", { toolCallId: "b", toolName: "calculate", args: {} }),
    ]);
    expect(last?.toolInvocations?.map((i) => [i.toolCallId, i.step])).toEqual([
      ["a", 0],
      ["b", 2],
    ]);
  });

  it("continues a trailing assistant message: same id, steps after its highest, last message replaced", () => {
    const earlier: Message = {
      id: "kept-id",
      role: "assistant",
      content: "Before.",
      parts: [
        { type: "text", text: "Before." },
        {
          type: "tool-invocation",
          toolInvocation: { state: "result", step: 2, toolCallId: "old", toolName: "fetch", args: {}, result: "r" },
        },
      ],
      toolInvocations: [
        { state: "call", step: 0, toolCallId: "first", toolName: "fetch", args: {} },
        { state: "result", step: 2, toolCallId: "old", toolName: "fetch", args: {}, result: "r" },
      ],
      annotations: [{ from: "before" }],
    };
    const snapshot = structuredClone(earlier);
    const { updates, last } = fold(
      [
        line("f", { messageId: "other-id" }),
        line("0", " After."),
        line("9", { toolCallId: "new", toolName: "calculate", args: { x: 1 } }),
        line("a", { toolCallId: "old", result: "again" }),
        line("8", ["note"]),
      ],
      [{ id: "u1", role: "user", content: "hi", parts: [{ type: "text", text: "hi" }] }, earlier],
    );
    expect(updates.every((u) => u.replaceLast)).toBe(true);
    expect(last?.id).toBe("kept-id");
    expect(last?.content).toBe("Before. After.");
    expect(last?.annotations).toEqual([{ from: "before" }, "note"]);
    expect(last?.toolInvocations?.map((i) => [i.toolCallId, i.step, i.state])).toEqual([
      ["first", 0, "call"],
      ["old", 2, "result"],
      ["new", 3, "call"],
    ]);
    // The earlier result is replaced where it stood; the new text and call come after it.
    expect(last?.parts.map((p) => p.type)).toEqual([
      "text",
      "tool-invocation",
      "step-start",
      "text",
      "tool-invocation",
    ]);
    expect((last?.parts[1] as { toolInvocation: ToolInvocation }).toolInvocation.result).toBe("again");
    expect(earlier).toEqual(snapshot);
  });

  it.each([
    [[line("a", { toolCallId: "x", result: 1 })], "tool_result must be preceded by a tool_call"],
    [
      [line("9", { toolCallId: "a", toolName: "n", args: {} }), line("a", { toolCallId: "x", result: 1 })],
      "tool_result must be preceded by a tool_call with the same toolCallId",
    ],
    [[line("0", "partial"), line("3", "The model is overloaded.")], "The model is overloaded."],
    [[line("0", "ok"), "0:1"], '"text" parts expect a string value.'],
    [[line("0", "ok"), "0:[]"], '"text" parts expect a string value.'],
    [["0:{"], jsonError("{")],
  ])("ends the reply on %j with %j", (lines, message) => {
    let failure: unknown;
    try {
      fold(lines);
    } catch (error) {
      failure = error;
    }
    expect((failure as Error | undefined)?.message).toBe(message);
  });

  it("reports an unknown finish reason and NaN usage when the box sent none", () => {
    const { finish } = fold([line("0", "x")]);
    expect(finish.finishReason).toBe("unknown");
    expect(finish.usage).toEqual({ promptTokens: NaN, completionTokens: NaN, totalTokens: NaN });
  });
});

describe("argument deltas out of place", () => {
  const start = line("b", { toolCallId: "t1", toolName: "calculate" });
  const delta = (text: string) => line("c", { toolCallId: "t1", argsTextDelta: text });
  const call = line("9", { toolCallId: "t1", toolName: "calculate", args: { x: 1 } });
  const result = line("a", { toolCallId: "t1", result: 2 });

  it.each([
    ["after the call", [start, delta('{"x":1}'), call, delta(","), delta("9")], { state: "call", args: { x: 1 } }],
    [
      "after the result",
      [start, delta('{"x":1}'), call, result, delta("}"), delta("}")],
      { state: "result", args: { x: 1 }, result: 2 },
    ],
  ])("%s are ignored with one warning", (_when, lines, invocation) => {
    const { last, updates, warnings } = fold(lines);
    expect(last?.toolInvocations).toEqual([{ step: 0, toolCallId: "t1", toolName: "calculate", ...invocation }]);
    expect(last?.parts).toEqual([{ type: "tool-invocation", toolInvocation: last?.toolInvocations?.[0] }]);
    expect(updates).toHaveLength(lines.length - 2);
    expect(warnings).toHaveLength(1);
    expect(warnings[0]).toContain("t1");
  });

  it("for a call that never started streaming are skipped with one warning, and the reply goes on", () => {
    const { last, warnings } = fold([
      line("c", { toolCallId: "ghost", argsTextDelta: "{" }),
      line("c", { toolCallId: "ghost", argsTextDelta: "}" }),
      line("0", "still here"),
    ]);
    expect(last?.content).toBe("still here");
    expect(last?.toolInvocations).toBeUndefined();
    expect(warnings).toHaveLength(1);
    expect(warnings[0]).toContain("ghost");
  });
});

describe("members the box adds to a call or a result", () => {
  it("become fields of the invocation, but never its state, step, id or prototype", () => {
    const hostile =
      '{"toolCallId":"t","toolName":"n","args":{},"state":"result","step":99,"extra":"kept","__proto__":{"polluted":true},"constructor":{"prototype":{"polluted":true}}}';
    const { last } = fold([
      `9:${hostile}`,
      `a:{"toolCallId":"t","result":"ok","state":"partial-call","step":-1,"toolCallId2":"x","__proto__":{"polluted":true}}`,
    ]);
    const invocation = last!.toolInvocations![0]!;
    expect(invocation).toEqual({
      state: "result",
      step: 0,
      toolCallId: "t",
      toolName: "n",
      args: {},
      extra: "kept",
      result: "ok",
      toolCallId2: "x",
    });
    expect(Object.getPrototypeOf(invocation)).toBe(Object.prototype);
    expect(Object.prototype.hasOwnProperty.call(invocation, "constructor")).toBe(false);
    expect(({} as { polluted?: boolean }).polluted).toBeUndefined();
  });
});

describe("reading the body", () => {
  it("handles a line split across chunks, and a character split across chunks, once and whole", async () => {
    const bytes = new TextEncoder().encode('0:"caffè 😀"\n');
    const emoji = bytes.indexOf(0xf0);
    const chunks = [bytes.slice(0, 4), bytes.slice(4, emoji + 2), bytes.slice(emoji + 2)];
    const lines: string[] = [];
    await readStreamLines(bodyOf(chunks), (l) => lines.push(l));
    expect(lines).toEqual(['0:"caffè 😀"']);
  });

  it("skips blank lines and still handles a last line without a line feed", async () => {
    const lines: string[] = [];
    await readStreamLines(bodyOf(['0:"a"\n\n\n0:"b"\n', "\n", '0:"c"']), (l) => lines.push(l));
    expect(lines).toEqual(['0:"a"', '0:"b"', '0:"c"']);
  });

  it("holds a chunk that ends inside a line until a later chunk ends with a line feed", async () => {
    const encoder = new TextEncoder();
    let push!: ReadableStreamDefaultController<Uint8Array>;
    const body = new ReadableStream<Uint8Array>({ start: (c) => void (push = c) });
    const lines: string[] = [];
    const reading = readStreamLines(body, (l) => lines.push(l));
    push.enqueue(encoder.encode('0:"one"\n0:"tw'));
    await new Promise((r) => setTimeout(r, 0));
    expect(lines).toEqual([]);
    push.enqueue(encoder.encode('o"\n'));
    await new Promise((r) => setTimeout(r, 0));
    expect(lines).toEqual(['0:"one"', '0:"two"']);
    push.close();
    await reading;
  });

  it("keeps the updates before a failing line and rejects with its failure", async () => {
    const updates: ChatStreamUpdate[] = [];
    const reading = readChatStream(bodyOf(['0:"kept"\n', '0:"also"\nnonsense\n0:"never"\n']), [], (u) =>
      updates.push(u),
    );
    await expect(reading).rejects.toThrow("Failed to parse stream string. No separator found.");
    expect(updates.map((u) => u.message.content)).toEqual(["kept", "keptalso"]);
  });
});
