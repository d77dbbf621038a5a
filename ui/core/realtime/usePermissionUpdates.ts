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
import type { Socket } from "socket.io-client";
import { getSocketUrl, socketRegistry } from "@/core/realtime/socket";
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

/** How often the registry is looked at for the connection to follow. */
export const FOLLOW_CONNECTION_MS = 1000;

/**
 * Keeps the signed-in user's shared items current while mounted. It follows the registry's
 * connection for the box and never asks the registry for one: asking while the connection card's
 * connection is still being made would open a second connection (the registry's rule).
 */
export function usePermissionUpdates(): void {
  const { boxAddress } = useBoxAddress();
  const { token } = useDeepLink();
  const utils = useCallUtils();

  useEffect(() => {
    if (!boxAddress) return;
    const url = getSocketUrl(boxAddress);
    let followed: Socket | null = null;
    // After every (re)connection: the box forgets who a dropped connection belonged to.
    const identify = () => {
      const socket = followed;
      createAuthHeaders(token).then(
        (headers) => {
          if (socket && socket === followed) socket.emit(IDENTIFY, headers);
        },
        () => undefined,
      );
    };
    const onUpdate = (payload: unknown) => {
      const item = readPermissionUpdate(payload);
      if (item) void refreshAfterPermissionUpdate(utils, item);
    };
    const unfollow = () => {
      followed?.off("connect", identify);
      followed?.off(PERMISSION_UPDATE, onUpdate);
      followed = null;
    };
    const follow = () => {
      const held = socketRegistry.peek(url);
      if (!held?.connected || held === followed) return;
      unfollow();
      followed = held;
      held.on("connect", identify);
      held.on(PERMISSION_UPDATE, onUpdate);
      identify();
    };
    follow();
    const timer = setInterval(follow, FOLLOW_CONNECTION_MS);
    return () => {
      clearInterval(timer);
      unfollow();
    };
  }, [boxAddress, token, utils]);
}

/** Mount point for `usePermissionUpdates` inside the signed-in shell. */
export function PermissionUpdates(): null {
  usePermissionUpdates();
  return null;
}
