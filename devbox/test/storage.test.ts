import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { client, jwtHeader, signIn, suiteDevbox } from "./helpers.js";

let devbox: Devbox;
let api: ReturnType<typeof client>;

beforeAll(async () => {
  devbox = await suiteDevbox();
  api = client(devbox.boxUrl, jwtHeader((await signIn(devbox, "Anna Verdi", "anna@example.com")).token));
});
afterAll(() => devbox?.close());

const signed = (name: string, contentType = "image/png"): Promise<{ url: string; method: string; key: string }> =>
  api.mutate("storage.generateV4UploadSignedUrl", { name, path: "vectorImage/", contentType });

describe("signed upload addresses", () => {
  it("take one upload of the raw bytes under path + name, which a collection can then show", async () => {
    const { id } = await api.mutate<{ id: string }>("vector.add", {
      name: "Foto",
      desc: "",
      strategy: "DOCUMENT",
      resume: "NONE",
      embedding: "V3B",
      sst: true,
      intent: false,
    });
    const address = await signed(id);
    expect(address).toMatchObject({ method: "PUT", key: `vectorImage/${id}` });

    const bytes = Buffer.from("\x89PNG fake image");
    const put = () => fetch(address.url, { method: "PUT", headers: { "Content-Type": "image/png" }, body: bytes });
    expect((await put()).status).toBe(200);
    expect((await put()).status).toBe(403);

    const collection = await api.mutate<{ image: string; imageLink: string }>("vector.update", {
      id,
      name: "Foto",
      image: address.key,
    });
    expect(collection.image).toBe(`vectorImage/${id}`);
    const shown = await fetch(collection.imageLink);
    expect(shown.headers.get("content-type")).toBe("image/png");
    expect(Buffer.from(await shown.arrayBuffer())).toEqual(bytes);
  });

  it.each([
    [
      "another content type",
      async (url: string) => fetch(url, { method: "PUT", headers: { "Content-Type": "text/html" }, body: "<script>" }),
    ],
    [
      "a forged signature",
      async (url: string) =>
        fetch(url.replace(/X-Signature=[^&]+/, "X-Signature=AAAA"), {
          method: "PUT",
          headers: { "Content-Type": "image/png" },
          body: "x",
        }),
    ],
    [
      "another object name",
      async (url: string, id: string) =>
        fetch(url.replace(`/vectorImage/${id}`, "/vectorImage/b"), {
          method: "PUT",
          headers: { "Content-Type": "image/png" },
          body: "x",
        }),
    ],
  ])("refuse an upload with %s", async (_name, send) => {
    const { id } = await api.mutate<{ id: string }>("vector.add", { name: "Foto", desc: "" });
    const { url } = await signed(id);
    const res = await send(url, id);
    expect(res.status).toBe(403);
  });

  it.each([
    ["a path without the closing slash", { name: "a", path: "docImage", contentType: "image/png" }],
    ["a path of two folders", { name: "a", path: "doc/Image/", contentType: "image/png" }],
    ["a name with a slash", { name: "../a", path: "docImage/", contentType: "image/png" }],
    ["a content type that is not one", { name: "a", path: "docImage/", contentType: "png please" }],
  ])("are not given for %s", async (_name, input) => {
    await expect(api.mutate("storage.generateV4UploadSignedUrl", input)).rejects.toMatchObject({ code: "BAD_REQUEST" });
  });

  it("refuse a picture key nothing was uploaded under", async () => {
    const { id } = await api.mutate<{ id: string }>("vector.add", { name: "Senza foto", desc: "" });
    await expect(
      api.mutate("vector.update", { id, name: "Senza foto", image: "vectorImage/none" }),
    ).rejects.toMatchObject({ code: "BAD_REQUEST" });
  });
});
