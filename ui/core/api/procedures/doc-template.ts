// Box, group `docTemplate`: document templates and their sections.

import { z } from "zod";
import { anyResult, documentTemplateShape } from "./records";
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
import type { DocumentTemplate, TemplateSection } from "./records";

export type DocumentTemplateSummary = Pick<DocumentTemplate, "id" | "name" | "desc">;

export interface AddTemplateInput {
  name: string;
  desc: string;
}

/** The settings form's fields. */
export interface UpdateTemplateInput {
  id: string;
  name?: string | null;
  desc?: string | null;
  bio?: string | null;
  shared?: boolean | null;
  image?: string | null;
}

export interface SaveTemplateInput {
  id: string;
  data: TemplateSection[];
  /** The version of the section list this one builds on; a box that counts versions refuses an older one. */
  version?: number;
}

export interface ExtractTemplateInput {
  documentImages: unknown[];
  saveTemplate: true;
  templateId: string;
  extractionPreferences: {
    focusAreas?: unknown;
    specialInstructions?: string;
    extractionType?: string;
    [member: string]: unknown;
  };
}

export const docTemplateApi = {
  getAll: defineQuery<void, DocumentTemplateSummary[]>(
    "docTemplate.getAll",
    z.array(z.looseObject({ id: z.string().min(1), name: z.string().nullish(), desc: z.string().nullish() })),
  ),
  get: defineQuery<string, DocumentTemplate>("docTemplate.get", documentTemplateShape.nullish(), {
    accepts: isPresentId,
  }),
  /** Fails with `NoIdentifierError` when the answer has no `id`. */
  add: defineMutation<AddTemplateInput, DocumentTemplate>("docTemplate.add", documentTemplateShape, {
    answersWithId: true,
  }),
  update: defineMutation<UpdateTemplateInput, unknown>("docTemplate.update", anyResult),
  delete: defineMutation<string, unknown>("docTemplate.delete", anyResult),
  save: defineMutation<SaveTemplateInput, unknown>("docTemplate.save", anyResult),
  /** With a `taskId`, progress arrives on the real-time channel. */
  extractFromDocument: defineMutation<ExtractTemplateInput, { taskId?: string | null } | null | undefined>(
    "docTemplate.extractFromDocument",
    z.looseObject({ taskId: z.string().nullish() }).nullish(),
  ),
} as const;

export function useDocTemplateGetAll<TData = DocumentTemplateSummary[]>(
  config?: CallQueryConfig<DocumentTemplateSummary[], TData>,
) {
  return useCallQuery(docTemplateApi.getAll, undefined, config);
}

export function useDocTemplateGet<TData = DocumentTemplate>(
  id: string | null | undefined,
  config?: CallQueryConfig<DocumentTemplate, TData>,
) {
  return useCallQuery(docTemplateApi.get, id ?? "", config);
}

/** Plain creation; the hub uses `useTemporaryRecordMutation` with `docTemplate.getAll`. */
export function useDocTemplateAdd(config?: CallMutationConfig<AddTemplateInput, DocumentTemplate>) {
  return useCallMutation(docTemplateApi.add, config);
}

export function useDocTemplateUpdate(config?: CallMutationConfig<UpdateTemplateInput, unknown>) {
  return useCallMutation(docTemplateApi.update, config);
}

/** The caller goes to "/dc" afterwards. */
export function useDocTemplateDelete(config?: CallMutationConfig<string, unknown>) {
  return useCallMutation(docTemplateApi.delete, config);
}

/** On success also invalidates `docTemplate.get`. */
export function useDocTemplateSave(config?: CallMutationConfig<SaveTemplateInput, unknown>) {
  const utils = useCallUtils();
  return useCallMutation(
    docTemplateApi.save,
    afterSuccess(config, () => utils.invalidate(docTemplateApi.get)),
  );
}

export const EXTRACTION_REFRESH_DELAY_MS = 500;

/**
 * When the answer names no task, `docTemplate.get` and `docTemplate.getAll` are invalidated after
 * 500 ms; with a task, the caller follows it on the real-time channel.
 */
export function useDocTemplateExtractFromDocument(
  config?: CallMutationConfig<ExtractTemplateInput, { taskId?: string | null } | null | undefined>,
) {
  const utils = useCallUtils();
  return useCallMutation(
    docTemplateApi.extractFromDocument,
    afterSuccess(config, (result) => {
      if (result?.taskId) return;
      setTimeout(() => {
        void utils.invalidate(docTemplateApi.get);
        void utils.invalidate(docTemplateApi.getAll);
      }, EXTRACTION_REFRESH_DELAY_MS);
    }),
  );
}
