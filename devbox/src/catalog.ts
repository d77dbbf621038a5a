// The procedures devbox answers, read from its routers: what the interface's catalog is checked against.
import { createAccountRouter } from "./account/userRouter.js";
import { createBoxRouter } from "./box/routers/index.js";

export type ProcedureKind = "query" | "mutation";

interface RouterShape {
  _def: { procedures: Record<string, { _def: { type: ProcedureKind } }> };
}

function kinds(router: RouterShape): Record<string, ProcedureKind> {
  return Object.fromEntries(Object.entries(router._def.procedures).map(([path, p]) => [path, p._def.type]));
}

/** Every procedure path of the box and of the account server, with its kind. Routers are only read, never called. */
export function servedProcedures(): { box: Record<string, ProcedureKind>; account: Record<string, ProcedureKind> } {
  return {
    box: kinds(createBoxRouter({} as never) as unknown as RouterShape),
    account: kinds(createAccountRouter({} as never, {} as never) as unknown as RouterShape),
  };
}
