// Box, group `editor`: the rich-text documents.

import { z } from "zod";
import { anyResult, editorDocumentShape, withIdShape } from "./records";
import { optimisticChange, useOptimisticMutation, type OptimisticMutationConfig } from "../cache-patterns";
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
import type { EditorDocument, EditorSummary } from "./records";

export interface UpdateEditorInput {
  id: string;
  /** The document as HTML text. */
  data: string;
}

export interface SetEditorInput {
  name: string;
  /** Absent for the standard model. */
  modelId?: string;
  editorId: string;
}

export const editorApi = {
  getLast: defineQuery<void, EditorSummary[]>("editor.getLast", z.array(z.unknown())),
  get: defineQuery<string, EditorDocument>("editor.get", editorDocumentShape.nullish(), { accepts: isPresentId }),
  createBlank: defineMutation<{ title: string }, { id: string }>("editor.createBlank", withIdShape),
  update: defineMutation<UpdateEditorInput, unknown>("editor.update", anyResult),
  setEditor: defineMutation<SetEditorInput, unknown>("editor.setEditor", anyResult),
  delete: defineMutation<string, { id: string }>("editor.delete", withIdShape),
} as const;

export function useEditorGetLast<TData = EditorSummary[]>(config?: CallQueryConfig<EditorSummary[], TData>) {
  return useCallQuery(editorApi.getLast, undefined, config);
}

export function useEditorGet<TData = EditorDocument>(
  id: string | null | undefined,
  config?: CallQueryConfig<EditorDocument, TData>,
) {
  return useCallQuery(editorApi.get, id ?? "", config);
}

/** On success also invalidates `editor.getLast`; the caller opens "/inter/editor/" + the id. */
export function useEditorCreateBlank(config?: CallMutationConfig<{ title: string }, { id: string }>) {
  const utils = useCallUtils();
  return useCallMutation(
    editorApi.createBlank,
    afterSuccess(config, () => utils.invalidate(editorApi.getLast)),
  );
}

const newestFirst = (a: EditorSummary, b: EditorSummary) =>
  (b.updatedAt ? new Date(b.updatedAt).getTime() : 0) - (a.updatedAt ? new Date(a.updatedAt).getTime() : 0);

/**
 * Optimistic: the cached document takes the new HTML and the time of now at once, the cached
 * recent list moves it to the top; both are read again when settled.
 */
export function useEditorUpdate(config?: OptimisticMutationConfig<UpdateEditorInput, unknown>) {
  return useOptimisticMutation(
    editorApi.update,
    ({ id, data }) => {
      const now = new Date();
      return [
        optimisticChange(editorApi.get, id, (old) => ({ ...old, data, updatedAt: now })),
        optimisticChange(editorApi.getLast, undefined, (old) =>
          old.map((doc) => (doc.id === id ? { ...doc, updatedAt: now } : doc)).sort(newestFirst),
        ),
      ];
    },
    config,
  );
}

/** On success also invalidates `editor.get` of that document and `editor.getLast`. */
export function useEditorSetEditor(config?: CallMutationConfig<SetEditorInput, unknown>) {
  const utils = useCallUtils();
  return useCallMutation(
    editorApi.setEditor,
    afterSuccess(config, (_result, input) =>
      Promise.all([utils.invalidate(editorApi.get, input.editorId), utils.invalidate(editorApi.getLast)]),
    ),
  );
}

/** On success also invalidates `editor.getLast`. */
export function useEditorDelete(config?: CallMutationConfig<string, { id: string }>) {
  const utils = useCallUtils();
  return useCallMutation(
    editorApi.delete,
    afterSuccess(config, () => utils.invalidate(editorApi.getLast)),
  );
}
