// Box, group `artifactState`: progress of a document the assistant writes inside a chat.

import { z } from "zod";
import { anyResult } from "./records";
import {
  defineMutation,
  defineQuery,
  isPresentId,
  useCallMutation,
  useCallQuery,
  type CallMutationConfig,
  type CallQueryConfig,
} from "../procedure";

export interface ArtifactStateInput {
  chatId: string;
  invocationId?: string | null;
  clientId?: string | null;
}

export interface ArtifactState {
  editorId?: string | null;
  lastToolCall?: { name?: string | null; [member: string]: unknown } | null;
  isCompleted?: boolean | null;
  currentSection?: unknown;
  completedSections?: unknown[] | null;
  taskId?: string | null;
  status?: string | null;
  [member: string]: unknown;
}

/** Sent only with a chat id and one of the other two ids. */
export function hasArtifactIds(input: ArtifactStateInput | null | undefined): boolean {
  return !!input && isPresentId(input.chatId) && (isPresentId(input.invocationId) || isPresentId(input.clientId));
}

export const artifactStateApi = {
  get: defineQuery<ArtifactStateInput, ArtifactState>(
    "artifactState.get",
    z
      .looseObject({
        editorId: z.string().nullish(),
        isCompleted: z.boolean().nullish(),
        completedSections: z.array(z.unknown()).nullish(),
        taskId: z.string().nullish(),
        status: z.string().nullish(),
      })
      .nullish(),
    { accepts: hasArtifactIds },
  ),
  markViewed: defineMutation<ArtifactStateInput, unknown>("artifactState.markViewed", anyResult),
} as const;

export function useArtifactStateGet<TData = ArtifactState>(
  input: ArtifactStateInput,
  config?: CallQueryConfig<ArtifactState, TData>,
) {
  return useCallQuery(artifactStateApi.get, input, config);
}

export function useArtifactStateMarkViewed(config?: CallMutationConfig<ArtifactStateInput, unknown>) {
  return useCallMutation(artifactStateApi.markViewed, config);
}
