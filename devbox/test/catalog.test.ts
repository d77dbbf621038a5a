import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { servedProcedures, type Devbox } from "../src/index.js";
import { batchRequest, client, jwtHeader, signIn, suiteDevbox } from "./helpers.js";

// The interface's catalog is checked against these routers on its side; here: each server answers
// its own procedures over the wire, and only the account server those whose path holds "auth".
const served = servedProcedures();
const boxPaths = Object.keys(served.box);
const accountPaths = Object.keys(served.account);

let devbox: Devbox;
let headers: Record<string, string>;

beforeAll(async () => {
  devbox = await suiteDevbox();
  headers = jwtHeader((await signIn(devbox, "Anna Verdi", "anna@example.com")).token);
});
afterAll(() => devbox?.close());

/** Paths the server does not know answer NOT_FOUND whatever the kind; known ones answer anything else. */
async function unknownPaths(base: string, paths: string[]): Promise<string[]> {
  const [url, init] = batchRequest(
    base,
    "query",
    paths.map((path) => ({ path })),
    headers,
  );
  const items = (await (await fetch(url, init)).json()) as { error?: { json: { data: { code: string } } } }[];
  return paths.filter(
    (_, i) =>
      items[i]?.error?.json.data.code === "NOT_FOUND" && JSON.stringify(items[i]).includes("No procedure found"),
  );
}

describe("the procedure catalog", () => {
  it("answers every routed procedure on its own server, the account server's exactly those containing auth", async () => {
    expect(boxPaths.filter((p) => p.includes("auth"))).toEqual([]);
    expect(accountPaths.every((p) => p.startsWith("auth."))).toBe(true);
    expect(await unknownPaths(devbox.boxUrl, boxPaths)).toEqual([]);
    expect(await unknownPaths(devbox.authUrl, accountPaths)).toEqual([]);
    expect(await unknownPaths(devbox.boxUrl, accountPaths)).toEqual(accountPaths);
  });
});

describe("the account server's users", () => {
  it("finds users for sharing, leaving out those who already have access", async () => {
    const bruno = await signIn(devbox, "Bruno Neri", "bruno@example.com");
    await signIn(devbox, "Brunella 50%_off", "brunella@example.com");
    const account = client(devbox.authUrl, headers);
    const found = await account.mutate<{ name: string }[]>("auth.user.searchUsers", {
      id: "x",
      query: "brun",
      yet: [],
    });
    expect(found.map((u) => u.name)).toEqual(["Bruno Neri", "Brunella 50%_off"].sort((a, b) => a.localeCompare(b)));
    expect(await account.mutate("auth.user.searchUsers", { id: "x", query: "%_", yet: [] })).toMatchObject([
      { name: "Brunella 50%_off" },
    ]);
    expect(
      await account.mutate("auth.user.searchUsers", { id: "x", query: "brun", yet: [bruno.user.id] }),
    ).toMatchObject([{ name: "Brunella 50%_off" }]);
    expect(await account.query("auth.user.getUsers", [bruno.user.id, "nobody"])).toEqual([
      { id: bruno.user.id, name: "Bruno Neri", email: "bruno@example.com", image: null },
    ]);
  });

  it("lets users change only their own profile", async () => {
    const me = await signIn(devbox, "Carla Blu", "carla@example.com");
    const other = await signIn(devbox, "Dario Rosso", "dario@example.com");
    const account = client(devbox.authUrl, jwtHeader(me.token));
    const form = { name: "Carla Azzurra", shared: true, experimental: false, theme: "dark", fontSize: "large" };
    await expect(account.mutate("auth.user.updateUser", { ...form, id: other.user.id })).rejects.toMatchObject({
      code: "FORBIDDEN",
    });
    await expect(account.mutate("auth.user.updateUser", { ...form, id: me.user.id, name: "C" })).rejects.toMatchObject({
      message: "name: Name must be at least 2 characters",
    });
    await account.mutate("auth.user.updateUser", { ...form, id: me.user.id });
    expect(await account.query("auth.user.getUser")).toMatchObject({
      name: "Carla Azzurra",
      shared: true,
      preferences: { theme: "dark", fontSize: "large" },
    });
  });
});
