// @vitest-environment node

import { describe, expect, it } from "vitest";
import { isAccountServerPath } from "../call-client";
import { procedureCatalog } from "./index";

interface DevboxCatalog {
  servedProcedures(): { box: Record<string, "query" | "mutation">; account: Record<string, "query" | "mutation"> };
}

// What devbox's routers answer, read from the routers themselves: the catalog must match the servers.
const served = ((await import(/* @vite-ignore */ "@orvanta/devbox")) as DevboxCatalog).servedProcedures();

const procedures = Object.entries(procedureCatalog).flatMap(([group, members]) =>
  Object.entries(members).map(([name, procedure]) => ({ group, name, procedure })),
);

describe("procedure catalog", () => {
  it("calls exactly the procedures the servers answer, each of its kind", () => {
    const called = Object.fromEntries(procedures.map(({ procedure }) => [procedure.path, procedure.kind]));

    expect(called).toEqual({ ...served.box, ...served.account });
  });

  it("files every procedure under its group and its own name", () => {
    for (const { group, name, procedure } of procedures) expect(procedure.path).toBe(`${group}.${name}`);
  });

  it("sends exactly the auth.user procedures to the account server", () => {
    const toAccount = procedures.map(({ procedure }) => procedure.path).filter(isAccountServerPath);

    expect(toAccount.sort()).toEqual(Object.keys(served.account).sort());
  });
});
