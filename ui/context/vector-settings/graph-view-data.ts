// The collection's knowledge graph as the graph view shows it: node colours by type, sizes by
// mentions, the neighbours of a node with the sentences joining them, and the search over names.

import type { GraphViewData, GraphViewNode } from "./graph-view-api";

export const TYPE_COLORS: Record<string, string> = {
  person: "#3b82f6",
  organization: "#8b5cf6",
  location: "#10b981",
  other: "#9ca3af",
};

export function colorOf(type: string): string {
  return TYPE_COLORS[type] ?? TYPE_COLORS.other!;
}

export const MIN_NODE_SIZE = 3;
export const MAX_NODE_SIZE = 16;

/** A node's size: the square root of its mentions, scaled between the smallest and largest size. */
export function nodeSize(mentions: number, maxMentions: number): number {
  if (maxMentions <= 1) return MIN_NODE_SIZE + 2;
  const share = Math.sqrt(Math.max(1, mentions) - 1) / Math.sqrt(maxMentions - 1);
  return MIN_NODE_SIZE + share * (MAX_NODE_SIZE - MIN_NODE_SIZE);
}

export interface Neighbour {
  id: string;
  name: string;
  type: string;
  weight: number;
  sentences: string[];
}

/** The nodes joined to `id`, strongest first, each with the sentences that join them. */
export function neighboursOf(data: GraphViewData, id: string): Neighbour[] {
  const byId = new Map(data.nodes.map((n) => [n.id, n]));
  const out: Neighbour[] = [];
  for (const edge of data.edges) {
    const other = edge.source === id ? edge.target : edge.target === id ? edge.source : null;
    if (other === null || other === id) continue;
    const node = byId.get(other);
    if (!node) continue;
    out.push({ id: other, name: node.name, type: node.type, weight: edge.weight, sentences: edge.sentences ?? [] });
  }
  return out.sort((a, b) => b.weight - a.weight || a.name.localeCompare(b.name));
}

/** Nodes whose name contains the query (case and accents ignored), most mentioned first. */
export function searchNodes(data: GraphViewData, query: string, limit = 8): GraphViewNode[] {
  const fold = (s: string) => s.toLowerCase().normalize("NFD").replace(/\p{M}/gu, "");
  const q = fold(query.trim());
  if (q === "") return [];
  return data.nodes
    .filter((n) => fold(n.name).includes(q))
    .sort((a, b) => b.mentions - a.mentions || a.name.localeCompare(b.name))
    .slice(0, limit);
}
