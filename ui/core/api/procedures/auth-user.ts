// Account server, group `auth.user`: the signed-in user, the box address the server remembers,
// the language, and finding other users.

import { z } from "zod";
import { anyResult, userShape, userSummaryShape } from "./records";
import { optimisticChange, useOptimisticMutation, type OptimisticMutationConfig } from "../cache-patterns";
import {
  afterSuccess,
  defineMutation,
  defineQuery,
  useCallMutation,
  useCallQuery,
  type CallMutationConfig,
  type CallQueryConfig,
} from "../procedure";
import { useCallUtils } from "../utils";
import type { User, UserSummary } from "./records";

export interface UserLanguage {
  /** Empty means automatic. */
  language: string;
}

/**
 * The settings form's fields plus `id`, `shared` and `experimental`, and either `imageKey` (the
 * storage key of a new picture) or `image` (the old one).
 */
export interface UpdateUserInput {
  id: string;
  shared: boolean;
  experimental: boolean;
  imageKey?: string;
  image?: string | null;
  [field: string]: unknown;
}

export interface SearchUsersInput {
  /** The shared item. */
  id: string;
  /** Trimmed; may be empty. */
  query: string;
  /** Ids of users who already have access. */
  yet: string[];
}

export const authUserApi = {
  getUser: defineQuery<void, User>("auth.user.getUser", userShape),
  getBoxAdress: defineQuery<void, string | null>("auth.user.getBoxAdress", z.string().nullish()),
  updateboxAdress: defineMutation<string, unknown>("auth.user.updateboxAdress", anyResult),
  getLanguage: defineQuery<void, UserLanguage>(
    "auth.user.getLanguage",
    z.looseObject({ language: z.string().nullish() }),
  ),
  updateLanguage: defineMutation<UserLanguage, unknown>("auth.user.updateLanguage", anyResult),
  updateUser: defineMutation<UpdateUserInput, unknown>("auth.user.updateUser", anyResult),
  deleteUser: defineMutation<string, unknown>("auth.user.deleteUser", anyResult),
  /** Never sent with an empty list. */
  getUsers: defineQuery<string[], UserSummary[]>("auth.user.getUsers", z.array(userSummaryShape), {
    accepts: (ids) => Array.isArray(ids) && ids.length > 0,
  }),
  searchUsers: defineMutation<SearchUsersInput, UserSummary[]>("auth.user.searchUsers", z.array(userSummaryShape)),
} as const;

export function useAuthUserGetUser<TData = User>(config?: CallQueryConfig<User, TData>) {
  return useCallQuery(authUserApi.getUser, undefined, config);
}

export function useAuthUserGetBoxAdress<TData = string | null>(config?: CallQueryConfig<string | null, TData>) {
  return useCallQuery(authUserApi.getBoxAdress, undefined, config);
}

export function useAuthUserUpdateboxAdress(config?: CallMutationConfig<string, unknown>) {
  return useCallMutation(authUserApi.updateboxAdress, config);
}

export function useAuthUserGetLanguage<TData = UserLanguage>(config?: CallQueryConfig<UserLanguage, TData>) {
  return useCallQuery(authUserApi.getLanguage, undefined, config);
}

/** Writes the new language into the cache before sending; when settled, reads it again. */
export function useAuthUserUpdateLanguage(config?: OptimisticMutationConfig<UserLanguage, unknown>) {
  return useOptimisticMutation(
    authUserApi.updateLanguage,
    ({ language }) => [optimisticChange(authUserApi.getLanguage, undefined, (old) => ({ ...old, language }))],
    config,
  );
}

/** On success also invalidates `auth.user.getUser` and `auth.user.getLanguage`. */
export function useAuthUserUpdateUser(config?: CallMutationConfig<UpdateUserInput, unknown>) {
  const utils = useCallUtils();
  return useCallMutation(
    authUserApi.updateUser,
    afterSuccess(config, () =>
      Promise.all([utils.invalidate(authUserApi.getUser), utils.invalidate(authUserApi.getLanguage)]),
    ),
  );
}

/** The caller signs out and goes to "/" afterwards. */
export function useAuthUserDeleteUser(config?: CallMutationConfig<string, unknown>) {
  return useCallMutation(authUserApi.deleteUser, config);
}

/** Idle while the list is empty. */
export function useAuthUserGetUsers<TData = UserSummary[]>(
  ids: string[] | null | undefined,
  config?: CallQueryConfig<UserSummary[], TData>,
) {
  return useCallQuery(authUserApi.getUsers, ids ?? [], config);
}

export function useAuthUserSearchUsers(config?: CallMutationConfig<SearchUsersInput, UserSummary[]>) {
  return useCallMutation(authUserApi.searchUsers, config);
}
