// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { MalformedResultError } from "./errors";
import { chatApi } from "./procedures/chat";
import { editorApi } from "./procedures/editor";
import { vectorApi } from "./procedures/vector";
import { createFakeCallClient } from "./testing/fake-call-client";

afterEach(() => vi.restoreAllMocks());

describe("result shapes", () => {
  it.each<[string, () => Promise<unknown>, unknown]>([
    ["a string for a list", () => vectorApi.getAll.call(client("x"), undefined), "x"],
    ["null for a list", () => chatApi.getMessage.call(client(null), "c1"), null],
    ["a document without an id", () => editorApi.get.call(client({ name: "d" }), "e1"), { name: "d" }],
    ["a creation answered with a list", () => editorApi.createBlank.call(client([{ id: "e1" }]), { title: "" }), []],
  ])("fail the call on %s, naming the procedure on the console", async (_name, call) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});

    await expect(call()).rejects.toBeInstanceOf(MalformedResultError);
    expect(logged.mock.calls[0]?.[0]).toMatch(/^(vector\.getAll|chat\.getMessage|editor\.get|editor\.createBlank) /);
  });

  it("hand over a fitting result as it came, members the client does not read included", async () => {
    const stored = [{ id: "m1", role: "user", content: "ciao", parts: [{ type: "text", text: "ciao" }], extra: 1 }];

    await expect(chatApi.getMessage.call(client(stored), "c1")).resolves.toBe(stored);
  });
});

function client(answer: unknown) {
  return createFakeCallClient(() => answer);
}
