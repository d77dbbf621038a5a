// The whole knowledge graph of a collection, for the graph view. devbox serves it through
// `vector.getGraphRAGGraph`; a box without that procedure answers with an error and the view stays hidden.

import { useCallQuery } from "@/core/api/procedure";
import { vectorApi } from "@/core/api/procedures/vector";

export type { GraphViewData, GraphViewEdge, GraphViewNode } from "@/core/api/procedures/vector";

export function useGraphRAGGraph(collectionId: string, enabled: boolean) {
  return useCallQuery(vectorApi.getGraphRAGGraph, collectionId, {
    enabled,
    retry: false,
    refetchOnWindowFocus: false,
  });
}
