import { afterEach, describe, expect, it, vi } from "vitest";
import { answerLost, fetchAttachment, sendToCollection, uploadFile } from "./file-upload";

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("@/core/shell/toast", () => ({ toast: toasts }));

const BOX = "http://box.test";
const file = () => new File(["hello"], "nota.txt", { type: "text/plain" });

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  toasts.success.mockReset();
  toasts.error.mockReset();
});

function answer(respond: () => Promise<Response>) {
  const send = vi.fn((_url: RequestInfo | URL, _init?: RequestInit) => respond());
  vi.stubGlobal("fetch", send);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  return send;
}

const json = (status: number, body: unknown, statusText = "") =>
  Promise.resolve(new Response(JSON.stringify(body), { status, statusText }));

describe("uploadFile", () => {
  it.each([
    [
      "complete answer",
      () => json(200, { url: "/api/files/1/nota.txt", name: "nota.txt", type: "text/plain" }),
      "success",
      "File nota.txt uploaded successfully",
      true,
    ],
    [
      "answer without type",
      () => json(200, { url: "/u", name: "nota.txt", type: "" }),
      "error",
      "Upload succeeded but received incomplete data",
      false,
    ],
    ["refusal with its error", () => json(413, { error: "File too large" }), "error", "File too large", false],
    ["refusal without error", () => json(500, {}), "error", "Upload failed", false],
    [
      "refusal that is not JSON",
      () => Promise.resolve(new Response("<html>", { status: 502, statusText: "Bad Gateway" })),
      "error",
      "Upload failed: Bad Gateway",
      false,
    ],
    [
      "refusal not JSON, no status text",
      () => Promise.resolve(new Response("<html>", { status: 502 })),
      "error",
      "Upload failed: Server error",
      false,
    ],
    ["transport failure", () => Promise.reject(new TypeError("Failed to fetch")), "error", "Failed to fetch", false],
  ] as const)("%s", async (_name, respond, kind, message, ok) => {
    const send = answer(respond);
    const result = await uploadFile(file(), BOX, "tok");
    expect(toasts[kind]).toHaveBeenCalledWith(message);
    expect(toasts[kind === "success" ? "error" : "success"]).not.toHaveBeenCalled();
    expect(result === null).toBe(!ok);
    if (ok) expect(result).toEqual({ url: "/api/files/1/nota.txt", name: "nota.txt", contentType: "text/plain" });
    const [url, init] = send.mock.calls[0]!;
    expect(url).toBe(`${BOX}/api/files/upload`);
    expect(new Headers(init?.headers).get("jwt-token")).toBe("tok");
    expect((init?.body as FormData).get("file")).toBeInstanceOf(File);
  });

  it.each([
    ["", "tok"],
    [BOX, null],
  ])("without a box address or token (%s, %s) nothing is sent", async (box, token) => {
    const send = answer(() => json(200, {}));
    expect(await uploadFile(file(), box, token)).toBeNull();
    expect(toasts.error).toHaveBeenCalledWith("Missing authentication credentials");
    expect(send).not.toHaveBeenCalled();
  });
});

describe("fetchAttachment", () => {
  it("reads from the box, and never sends the token to another origin", async () => {
    const send = answer(() => Promise.resolve(new Response("abc")));
    expect(await (await fetchAttachment("/api/files/1/a.txt?key=k", BOX, "tok")).text()).toBe("abc");
    expect(send.mock.calls[0]![0]).toBe(`${BOX}/api/files/1/a.txt?key=k`);
    await expect(fetchAttachment("https://elsewhere.test/a.txt", BOX, "tok")).rejects.toThrow();
    expect(send).toHaveBeenCalledTimes(1);
  });
});

describe("sendToCollection's failures", () => {
  // A refusal means the box did not take the file; a request left without an answer may have
  // reached it, and the document it was for must not be dropped.
  it.each([
    ["the connection is cut", () => Promise.reject(new TypeError("Failed to fetch")), true],
    ["the page aborts it", () => Promise.reject(new DOMException("The operation was aborted.", "AbortError")), true],
    ["the box refuses it", () => Promise.resolve(new Response('{"error":"no"}', { status: 403 })), false],
    ["the box fails", () => Promise.resolve(new Response("", { status: 500 })), false],
  ])("%s: answer lost is %s", async (_case, respond, lost) => {
    answer(respond);
    const failure = await sendToCollection(file(), "nota.txt", "c1", "upload-1", BOX, "jwt").then(
      () => null,
      (error: unknown) => error,
    );
    expect(failure).not.toBeNull();
    expect(answerLost(failure)).toBe(lost);
  });
});
