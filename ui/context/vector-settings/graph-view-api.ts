// The whole knowledge graph of a collection, for the graph view. devbox serves it through
// `vector.getGraphRAGGraph`; a box without that procedure answers with an error and the view stays hidden.

import { defineQuery, useCallQuery } from "@/core/api/procedure";

export interface GraphViewNode {
  id: string;
  name: string;
  type: string;
  mentions: number;
}

export interface GraphViewEdge {
  source: string;
  target: string;
  weight: number;
  sentences?: string[];
}

export interface GraphViewData {
  nodes: GraphViewNode[];
  edges: GraphViewEdge[];
}

export const graphViewApi = {
  getGraphRAGGraph: defineQuery<string, GraphViewData>("vector.getGraphRAGGraph"),
} as const;

export function useGraphRAGGraph(collectionId: string, enabled: boolean) {
  return useCallQuery(graphViewApi.getGraphRAGGraph, collectionId, {
    enabled,
    retry: false,
    refetchOnWindowFocus: false,
  });
}
