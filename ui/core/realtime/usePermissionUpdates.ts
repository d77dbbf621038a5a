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

/** The lists of items the user can see, read again once the box knows the connection's user. */
export function refreshLists(utils: CallUtils): Promise<unknown> {
  return Promise.allSettled([utils.invalidate(vectorApi.getAll), utils.invalidate(docTemplateApi.getAll)]);
}

function isAccepted(answer: unknown): boolean {
  return typeof answer === "object" && answer !== null && (answer as { ok?: unknown }).ok === true;
}

/** How long the box has to answer "identify" before it counts as a box without it. */
export const IDENTIFY_ANSWER_MS = 5000;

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
    // Whether the followed connection still has to tell the box who the user is.
    let needsIdentify = false;
    let identifying = false;
    // A connection being made, followed as soon as it connects.
    let pending: Socket | null = null;
    // After every (re)connection: the box forgets who a dropped connection belonged to. Once it
    // knows, the lists are read again, since a change made before then was sent to nobody.
    const identify = () => {
      const socket = followed;
      if (!socket || identifying) return;
      identifying = true;
      needsIdentify = false;
      const retry = () => {
        identifying = false;
        if (socket === followed) needsIdentify = true;
      };
      createAuthHeaders(token).then((headers) => {
        if (socket !== followed) {
          identifying = false;
          return;
        }
        socket.timeout(IDENTIFY_ANSWER_MS).emit(IDENTIFY, headers, (err: unknown, answer: unknown) => {
          identifying = false;
          if (socket !== followed) return;
          // No answer: a box that does not know "identify"; nothing to retry.
          if (err) return;
          if (isAccepted(answer)) void refreshLists(utils);
          else retry();
        });
      }, retry);
    };
    const onConnect = () => {
      needsIdentify = true;
      identify();
    };
    const onUpdate = (payload: unknown) => {
      const item = readPermissionUpdate(payload);
      if (item) void refreshAfterPermissionUpdate(utils, item);
    };
    const unfollow = () => {
      followed?.off("connect", onConnect);
      followed?.off(PERMISSION_UPDATE, onUpdate);
      followed = null;
    };
    const follow = () => {
      const held = socketRegistry.peek(url);
      if (held === followed) {
        // A refused or failed identification is tried again on the next look.
        if (needsIdentify && held?.connected) identify();
        return;
      }
      if (!held?.connected) {
        // Follow it the moment it connects, not at the next look: the box sends a user's task
        // updates only to connections that have said who the user is.
        pending?.off("connect", follow);
        pending = held ?? null;
        pending?.once("connect", follow);
        return;
      }
      unfollow();
      followed = held;
      held.on("connect", onConnect);
      held.on(PERMISSION_UPDATE, onUpdate);
      onConnect();
    };
    follow();
    const timer = setInterval(follow, FOLLOW_CONNECTION_MS);
    return () => {
      clearInterval(timer);
      pending?.off("connect", follow);
      unfollow();
    };
  }, [boxAddress, token, utils]);
}

/** Mount point for `usePermissionUpdates` inside the signed-in shell. */
export function PermissionUpdates(): null {
  usePermissionUpdates();
  return null;
}
