// @vitest-environment node
// The storage uploader against devbox's signed addresses and object storage, and its failures.

import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { createCallClient, type CallClient } from "./call-client";
import { createFakeCallClient } from "./testing/fake-call-client";
import { startTestDevbox, type Devbox } from "./testing/devbox";
import { uploadToStorage } from "./useUpload";

let devbox: Devbox;
let client: CallClient;
/** A user's picture is stored under a name that starts with the user's id. */
let pictureName: string;

beforeAll(async () => {
  devbox = await startTestDevbox();
  const res = await fetch(`${devbox.authUrl}/dev/token`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ name: "Ada Tester", email: "ada@example.test" }),
  });
  const { token, user } = (await res.json()) as { token: string; user: { id: string } };
  pictureName = `${user.id}-me.png`;
  client = createCallClient(token, devbox.boxUrl, { accountServerUrl: devbox.authUrl });
}, 30_000);

afterAll(async () => {
  await devbox?.close();
});

const png = () => new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3])], { type: "image/png" });

describe("uploadToStorage", () => {
  it("stores the bytes with one request to the signed address and returns path + name", async () => {
    const sent: { url: string; init?: RequestInit }[] = [];
    const recording: typeof fetch = (url, init) => {
      sent.push({ url: url instanceof Request ? url.url : url.toString(), init });
      return fetch(url, init);
    };

    const result = await uploadToStorage(client, png(), pictureName, "userImage/", recording);

    expect(result).toEqual({ key: `userImage/${pictureName}` });
    expect(sent).toHaveLength(1);
    const [first] = sent as [{ url: string; init?: RequestInit }];
    expect(first.init?.method).toBe("PUT");
    expect(first.init?.headers).toEqual({ "Content-Type": "image/png" });
    // The same one-time address a second time is refused by the storage: that is a plain false.
    expect(await uploadToStorage(client, png(), "x.png", "userImage/", () => fetch(first.url, first.init))).toBe(false);
  });

  it.each([
    ["the box refuses the address (path without a slash)", "me.png", "userImage", undefined],
    ["the storage answers 500", "me.png", "userImage/", () => Promise.resolve(new Response("", { status: 500 }))],
    ["the network fails", "me.png", "userImage/", () => Promise.reject(new TypeError("Failed to fetch"))],
  ] as const)("returns false, without throwing, when %s", async (_case, name, path, send) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await expect(uploadToStorage(client, png(), name, path, send ?? fetch)).resolves.toBe(false);
  });

  it("returns false on an empty answer and never sends the bytes", async () => {
    const send = vi.fn<typeof fetch>();
    const empty = createFakeCallClient(() => null);
    await expect(uploadToStorage(empty, png(), "a.png", "docImage/", send)).resolves.toBe(false);
    expect(send).not.toHaveBeenCalled();
  });
});
