// Access changes made by someone else show without a reload. The channel is told who the user is
// ("identify", with the headers of a box request); the box then sends "permission_update" with the
// item's table and id to the users an access change concerns. The cached access list of that item,
// the user's lists of items and the item itself are read again: an item shared with the user
// appears, one taken away disappears (its page then shows its fallback). A box that never sends the
// event changes nothing.

import { useEffect } from "react";
import { createAuthHeaders } from "@/core/api/auth";
import { docTemplateApi } from "@/core/api/procedures/doc-template";
import { userApi } from "@/core/api/procedures/user";
import { vectorApi } from "@/core/api/procedures/vector";
import { useCallUtils, type CallUtils } from "@/core/api/utils";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { getSocket, getSocketUrl } from "@/core/realtime/socket";
import { useDeepLink } from "@/core/session/DeepLinkProvider";

export const PERMISSION_UPDATE = "permission_update";
export const IDENTIFY = "identify";

export interface PermissionUpdate {
  table: string;
  id: string;
}

/** The event's payload when it names an item, else null (anything else is ignored). */
export function readPermissionUpdate(payload: unknown): PermissionUpdate | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { table, id } = payload as Record<string, unknown>;
  if (typeof table !== "string" || table === "" || typeof id !== "string" || id === "") return null;
  return { table, id };
}

/** Reads again what an access change of the item may have changed. */
export function refreshAfterPermissionUpdate(utils: CallUtils, { table, id }: PermissionUpdate): Promise<unknown> {
  const reads: Promise<void>[] = [utils.invalidate(userApi.getListOfUsersPermisson, { id, table })];
  if (table === "vector") reads.push(utils.invalidate(vectorApi.getAll), utils.invalidate(vectorApi.get, id));
  if (table === "documentTemplate")
    reads.push(utils.invalidate(docTemplateApi.getAll), utils.invalidate(docTemplateApi.get, id));
  return Promise.allSettled(reads);
}

/** Keeps the signed-in user's shared items current while mounted. */
export function usePermissionUpdates(): void {
  const { boxAddress } = useBoxAddress();
  const { token } = useDeepLink();
  const utils = useCallUtils();

  useEffect(() => {
    if (!boxAddress) return;
    const socket = getSocket(getSocketUrl(boxAddress));
    let live = true;
    // After every (re)connection: the box forgets who a dropped connection belonged to.
    const identify = () => {
      createAuthHeaders(token).then(
        (headers) => {
          if (live) socket.emit(IDENTIFY, headers);
        },
        () => undefined,
      );
    };
    const onUpdate = (payload: unknown) => {
      const item = readPermissionUpdate(payload);
      if (item) void refreshAfterPermissionUpdate(utils, item);
    };
    socket.on("connect", identify);
    socket.on(PERMISSION_UPDATE, onUpdate);
    if (socket.connected) identify();
    return () => {
      live = false;
      socket.off("connect", identify);
      socket.off(PERMISSION_UPDATE, onUpdate);
    };
  }, [boxAddress, token, utils]);
}

/** Mount point for `usePermissionUpdates` inside the signed-in shell. */
export function PermissionUpdates(): null {
  usePermissionUpdates();
  return null;
}
