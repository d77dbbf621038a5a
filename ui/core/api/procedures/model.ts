// Box, group `model`: the language models offered.

import { z } from "zod";
import { anyResult, modelShape } from "./records";
import { defineQuery, useCallQuery, type CallQueryConfig } from "../procedure";
import type { Model } from "./records";

export const modelApi = {
  getViewer: defineQuery<void, Model[]>("model.getViewer", z.array(modelShape)),
  getEditor: defineQuery<void, unknown>("model.getEditor", anyResult),
} as const;

export function useModelGetViewer<TData = Model[]>(config?: CallQueryConfig<Model[], TData>) {
  return useCallQuery(modelApi.getViewer, undefined, config);
}

export function useModelGetEditor<TData = unknown>(config?: CallQueryConfig<unknown, TData>) {
  return useCallQuery(modelApi.getEditor, undefined, config);
}
