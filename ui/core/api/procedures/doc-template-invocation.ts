// Box, group `docTemplateInvocation`: generations (snapshots) of a document template and the files
// stored for them.

import { z } from "zod";
import { anyResult, invocationShape } from "./records";
import {
  afterSuccess,
  defineMutation,
  defineQuery,
  isPresentId,
  useCallMutation,
  useCallQuery,
  type CallMutationConfig,
  type CallQueryConfig,
} from "../procedure";
import { useCallUtils } from "../utils";
import type { Invocation } from "./records";

/** Stands for a template or generation that has no id yet. */
export const NEW_ID = "new";

export interface UpsetInvocationInput {
  name: string;
  /** The template id, or "new". */
  docTemplateId: string;
  generationId: string;
  argument: unknown;
  response: unknown;
}

export interface CreateInvocationFileInput {
  docTemplateId: string;
  name: string;
  editorName: string;
  vectorId: string;
  fileId: string;
  /** "loading" when created. */
  status: string;
  invocationId: string;
  fileRef: unknown;
}

export interface DeleteInvocationFileInput {
  id: string;
  vectorId: string;
  fileId: string;
}

export const docTemplateInvocationApi = {
  getInvocations: defineQuery<string, Invocation[]>("docTemplateInvocation.getInvocations", z.array(invocationShape), {
    accepts: isPresentId,
  }),
  getInvocation: defineQuery<string, Invocation | null | undefined>(
    "docTemplateInvocation.getInvocation",
    invocationShape.nullish(),
    {
      accepts: isPresentId,
    },
  ),
  upsetInvocation: defineMutation<UpsetInvocationInput, unknown>("docTemplateInvocation.upsetInvocation", anyResult),
  createFile: defineMutation<CreateInvocationFileInput, unknown>("docTemplateInvocation.createFile", anyResult),
  deleteFile: defineMutation<DeleteInvocationFileInput, unknown>("docTemplateInvocation.deleteFile", anyResult),
} as const;

/** The id to send: the given one, or "new" when there is none yet. */
export function idOrNew(id: string | null | undefined): string {
  return id ? id : NEW_ID;
}

/**
 * The template's generations. Keyed by "new" while there is no template id, and idle until a real
 * id is present (a caller may still enable it).
 */
export function useDocTemplateInvocationGetInvocations<TData = Invocation[]>(
  templateId: string | null | undefined,
  config?: CallQueryConfig<Invocation[], TData>,
) {
  return useCallQuery(docTemplateInvocationApi.getInvocations, idOrNew(templateId), {
    ...config,
    enabled: !!templateId && (config?.enabled ?? true),
  });
}

/** One generation, read anew on every display; "new" and idle while there is no generation id. */
export function useDocTemplateInvocationGetInvocation<TData = Invocation | null | undefined>(
  generationId: string | null | undefined,
  config?: CallQueryConfig<Invocation | null | undefined, TData>,
) {
  return useCallQuery(docTemplateInvocationApi.getInvocation, idOrNew(generationId), {
    refetchOnMount: "always",
    ...config,
    enabled: !!generationId && (config?.enabled ?? true),
  });
}

/**
 * On success also invalidates `docTemplateInvocation.getInvocation` of that generation and
 * `docTemplateInvocation.getInvocations` of that template.
 */
export function useDocTemplateInvocationUpsetInvocation(config?: CallMutationConfig<UpsetInvocationInput, unknown>) {
  const utils = useCallUtils();
  return useCallMutation(
    docTemplateInvocationApi.upsetInvocation,
    afterSuccess(config, (_result, input) =>
      Promise.all([
        utils.invalidate(docTemplateInvocationApi.getInvocation, input.generationId),
        utils.invalidate(docTemplateInvocationApi.getInvocations, input.docTemplateId),
      ]),
    ),
  );
}

export function useDocTemplateInvocationCreateFile(config?: CallMutationConfig<CreateInvocationFileInput, unknown>) {
  return useCallMutation(docTemplateInvocationApi.createFile, config);
}

export function useDocTemplateInvocationDeleteFile(config?: CallMutationConfig<DeleteInvocationFileInput, unknown>) {
  return useCallMutation(docTemplateInvocationApi.deleteFile, config);
}
