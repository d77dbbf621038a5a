// @vitest-environment node
import { describe, expect, it } from "vitest";
import { asStored, withParts, type IncomingMessage } from "./message";

const stored = (parts: unknown[]): IncomingMessage =>
  ({ id: "m1", role: "assistant", content: "ciao", parts }) as IncomingMessage;

describe("reading stored parts", () => {
  it.each<[string, unknown]>([
    ["a tool invocation without its invocation", { type: "tool-invocation" }],
    [
      "a tool invocation without a tool name",
      { type: "tool-invocation", toolInvocation: { toolCallId: "t", state: "call" } },
    ],
    ["a text without its text", { type: "text", text: 42 }],
    ["a part that is no record", "testo"],
    ["null", null],
    ["a type the client does not know", { type: "hologram" }],
  ])("keeps %s as an unreadable part beside the readable ones, and gives it back unchanged", (_name, bad) => {
    const text = { type: "text", text: "ciao" };
    const message = withParts(stored([text, bad]));

    expect(message.parts).toEqual([text, { type: "unreadable", original: bad }]);
    expect(asStored(message).parts).toEqual([text, bad]);
  });

  it("leaves a message whose parts are all readable as it is", () => {
    const message = stored([{ type: "text", text: "ciao" }, { type: "step-start" }]);

    expect(withParts(message)).toBe(message);
  });
});
