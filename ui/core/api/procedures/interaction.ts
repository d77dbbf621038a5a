// Box, group `interaction`: everything the user started (chats and editor documents).

import { z } from "zod";
import { anyResult, interactionShape } from "./records";
import {
  defineMutation,
  defineQuery,
  useCallMutation,
  useCallQuery,
  type CallMutationConfig,
  type CallQueryConfig,
} from "../procedure";
import { useCallUtils } from "../utils";
import type { Interaction } from "./records";

export interface SetLoveInput {
  id: string;
  /** The new value. */
  loved: boolean;
  type: string;
}

export const interactionApi = {
  getAll: defineQuery<void, Interaction[]>("interaction.getAll", z.array(interactionShape)),
  setLove: defineMutation<SetLoveInput, unknown>("interaction.setLove", anyResult),
} as const;

export function useInteractionGetAll<TData = Interaction[]>(config?: CallQueryConfig<Interaction[], TData>) {
  return useCallQuery(interactionApi.getAll, undefined, config);
}

/**
 * Before sending, the entry's `loved` takes the new value in the cached list (no fetch is
 * cancelled, nothing is rolled back on failure); on success the list is read again.
 */
export function useInteractionSetLove(config?: CallMutationConfig<SetLoveInput, unknown>) {
  const utils = useCallUtils();
  const { onMutate, onSuccess, ...rest } = config ?? {};
  return useCallMutation(interactionApi.setLove, {
    ...rest,
    onMutate: (input, context) => {
      utils.setData(interactionApi.getAll, undefined, (old) =>
        old?.map((entry) => (entry.id === input.id ? { ...entry, loved: input.loved } : entry)),
      );
      return onMutate?.(input, context);
    },
    onSuccess: (...args) => {
      void utils.invalidate(interactionApi.getAll);
      return onSuccess?.(...args);
    },
  });
}
