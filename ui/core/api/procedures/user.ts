// Box, group `user`: the user's tool defaults and the permissions on shared items.

import { z } from "zod";
import { anyResult, permissionEntryShape, toolFlagsShape } from "./records";
import {
  afterSuccess,
  defineMutation,
  defineQuery,
  useCallMutation,
  useCallQuery,
  type CallMutationConfig,
  type CallQueryConfig,
  type MutationProcedure,
} from "../procedure";
import { useCallUtils } from "../utils";
import type { PermissionEntry, ToolFlags } from "./records";

/** The shared item and the kind of record it is ("vector", for instance). */
export interface SharedItem {
  id: string;
  table: string;
}

export interface CreatePermissionInput extends SharedItem {
  userId: string;
  editor: false;
  owner: false;
}

export interface UpdatePermissionInput extends SharedItem {
  userId: string;
  editor: boolean;
  owner: boolean;
}

export interface DeletePermissionInput extends SharedItem {
  userId: string;
}

export const userApi = {
  getToolSettings: defineQuery<void, Partial<ToolFlags>>("user.getToolSettings", toolFlagsShape.partial()),
  /** One tool flag with its new value. */
  updateToolSettings: defineMutation<Partial<ToolFlags>, unknown>("user.updateToolSettings", anyResult),
  getListOfUsersPermisson: defineQuery<SharedItem, PermissionEntry[]>(
    "user.getListOfUsersPermisson",
    z.array(permissionEntryShape),
  ),
  createUserPermission: defineMutation<CreatePermissionInput, { userId: string }>(
    "user.createUserPermission",
    z.looseObject({ userId: z.string().min(1) }),
  ),
  updateUserPermisson: defineMutation<UpdatePermissionInput, { userId: string }>(
    "user.updateUserPermisson",
    z.looseObject({ userId: z.string().min(1) }),
  ),
  deletePermisson: defineMutation<DeletePermissionInput, unknown>("user.deletePermisson", anyResult),
} as const;

export function useUserGetToolSettings<TData = Partial<ToolFlags>>(
  config?: CallQueryConfig<Partial<ToolFlags>, TData>,
) {
  return useCallQuery(userApi.getToolSettings, undefined, config);
}

/** On success also invalidates `user.getToolSettings`. */
export function useUserUpdateToolSettings(config?: CallMutationConfig<Partial<ToolFlags>, unknown>) {
  const utils = useCallUtils();
  return useCallMutation(
    userApi.updateToolSettings,
    afterSuccess(config, () => utils.invalidate(userApi.getToolSettings)),
  );
}

export function useUserGetListOfUsersPermisson<TData = PermissionEntry[]>(
  item: SharedItem,
  config?: CallQueryConfig<PermissionEntry[], TData>,
) {
  return useCallQuery(userApi.getListOfUsersPermisson, item, config);
}

function usePermissionChange<TInput extends SharedItem, TResult>(
  procedure: MutationProcedure<TInput, TResult>,
  config: CallMutationConfig<TInput, TResult> | undefined,
) {
  const utils = useCallUtils();
  return useCallMutation(
    procedure,
    afterSuccess(config, (_result, input) =>
      utils.invalidate(userApi.getListOfUsersPermisson, { id: input.id, table: input.table }),
    ),
  );
}

/** On success also invalidates the item's `user.getListOfUsersPermisson`. */
export function useUserCreateUserPermission(config?: CallMutationConfig<CreatePermissionInput, { userId: string }>) {
  return usePermissionChange(userApi.createUserPermission, config);
}

/** On success also invalidates the item's `user.getListOfUsersPermisson`. */
export function useUserUpdateUserPermisson(config?: CallMutationConfig<UpdatePermissionInput, { userId: string }>) {
  return usePermissionChange(userApi.updateUserPermisson, config);
}

/** On success also invalidates the item's `user.getListOfUsersPermisson`. */
export function useUserDeletePermisson(config?: CallMutationConfig<DeletePermissionInput, unknown>) {
  return usePermissionChange(userApi.deletePermisson, config);
}
