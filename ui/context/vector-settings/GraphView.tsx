// The knowledge graph drawn with WebGL (sigma): nodes coloured by type and sized by mentions, laid
// out by ForceAtlas2 in a worker; pan and zoom with the mouse, a search that finds and centres a
// node, and a click that shows its neighbours with the sentences joining them.

import { SearchIcon } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import type { GraphViewData } from "./graph-view-api";
import { colorOf, neighboursOf, searchNodes, toGraph } from "./graph-view-data";

/** Above this many edges, the layout's steps and panning and zooming draw the nodes only. */
const LARGE_GRAPH_EDGES = 5000;

/** How long the layout runs, longer for larger graphs. */
export function layoutMillis(nodes: number): number {
  return Math.min(8000, 1500 + nodes * 2);
}

function Legend() {
  return (
    <ul className="flex flex-wrap gap-3 text-xs text-gray-600">
      {(["person", "organization", "location", "other"] as const).map((type) => (
        <li key={type} className="flex items-center gap-1">
          <span className="size-2.5 rounded-full" style={{ backgroundColor: colorOf(type) }} aria-hidden />
          {type}
        </li>
      ))}
    </ul>
  );
}

export function GraphView({ data }: { data: GraphViewData }) {
  const container = useRef<HTMLDivElement>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [failed, setFailed] = useState(false);
  const focus = useRef<(id: string | null) => void>(() => undefined);
  const graph = useMemo(() => toGraph(data), [data]);

  useEffect(() => {
    const element = container.current;
    if (!element) return;
    let disposed = false;
    let stop = () => undefined as void;
    void (async () => {
      try {
        const [{ default: Sigma }, { default: FA2Layout }, { inferSettings }] = await Promise.all([
          import("sigma"),
          import("graphology-layout-forceatlas2/worker"),
          import("graphology-layout-forceatlas2"),
        ]);
        if (disposed) return;
        let highlighted: { id: string; around: Set<string> } | null = null;
        // Without a graphics card every edge costs its frame, seconds for a large graph. So while
        // the layout moves a large graph only its nodes are drawn, the edges coming when it stops;
        // and it pans and zooms with its nodes alone, the edges coming back when the view rests.
        const large = graph.size > LARGE_GRAPH_EDGES;
        let settling = large;
        const renderer = new Sigma(graph, element, {
          // Sizes in pixels, whatever the spread of the layout.
          settings: {
            labelRenderedSizeThreshold: 8,
            itemSizesReference: "screen",
            hideEdgesOnMove: large,
            hideLabelsOnMove: large,
          },
          // A chosen node keeps its neighbours and their edges; the rest fades.
          nodeReducer: (node) => {
            if (!highlighted) return {};
            if (highlighted.id === node) return { highlighted: true, labelVisibility: "visible" };
            if (highlighted.around.has(node)) return { labelVisibility: "visible" };
            return { color: "#e5e7eb", labelVisibility: "hidden" };
          },
          edgeReducer: (edge) => {
            if (!highlighted) return settling ? { visibility: "hidden" } : {};
            const [a, b] = graph.extremities(edge);
            return a === highlighted.id || b === highlighted.id ? { color: "#6b7280" } : { visibility: "hidden" };
          },
        });
        const layout = new FA2Layout(graph, {
          settings: { ...inferSettings(graph), barnesHutOptimize: graph.order > 500 },
          getEdgeWeight: "weight",
        });
        layout.start();
        const timer = setTimeout(() => {
          layout.stop();
          if (!settling) return;
          settling = false;
          renderer.refresh();
        }, layoutMillis(graph.order));
        focus.current = (id) => {
          highlighted = id && graph.hasNode(id) ? { id, around: new Set(graph.neighbors(id)) } : null;
          renderer.refresh();
          if (highlighted) {
            const at = renderer.getNodeDisplayData(highlighted.id);
            if (at) void renderer.getCamera().animate({ x: at.x, y: at.y }, { duration: 400 });
          }
        };
        renderer.on("clickNode", ({ node }) => setSelected(node));
        renderer.on("clickStage", () => setSelected(null));
        stop = () => {
          clearTimeout(timer);
          layout.kill();
          renderer.kill();
        };
      } catch (error) {
        // No WebGL here: the lists of the panel remain.
        console.error("The graph view cannot be drawn:", error);
        if (!disposed) setFailed(true);
      }
    })();
    return () => {
      disposed = true;
      focus.current = () => undefined;
      stop();
    };
  }, [graph]);

  useEffect(() => focus.current(selected), [selected]);

  const matches = useMemo(() => searchNodes(data, query), [data, query]);
  const chosen = selected ? data.nodes.find((n) => n.id === selected) : undefined;
  const neighbours = useMemo(() => (selected ? neighboursOf(data, selected) : []), [data, selected]);
  if (failed) return null;

  return (
    <div data-slot="graph-view" className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-3">
        <h3 className="text-sm font-semibold text-gray-900">Graph</h3>
        <Legend />
        <label className="relative ml-auto">
          <SearchIcon className="absolute top-1/2 left-2 size-3.5 -translate-y-1/2 text-gray-400" aria-hidden />
          <input
            type="search"
            aria-label="Search the graph"
            placeholder="Search an entity"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && matches[0]) setSelected(matches[0].id);
            }}
            className="h-8 w-52 rounded-md border border-gray-200 pr-2 pl-7 text-sm outline-none focus:border-gray-400"
          />
        </label>
      </div>
      {query.trim() !== "" && (
        <ul aria-label="Matching entities" className="flex flex-wrap gap-1.5">
          {matches.map((node) => (
            <li key={node.id}>
              <button
                type="button"
                onClick={() => setSelected(node.id)}
                className="rounded-full border border-gray-200 px-2 py-0.5 text-xs hover:bg-gray-50"
              >
                {node.name}
              </button>
            </li>
          ))}
          {matches.length === 0 && <li className="text-xs text-gray-500">No entity found</li>}
        </ul>
      )}
      <div className="grid gap-3 md:grid-cols-[minmax(0,2fr)_minmax(0,1fr)]">
        <div
          ref={container}
          data-slot="graph-canvas"
          aria-label="Knowledge graph"
          role="img"
          className="h-80 w-full rounded-lg border border-gray-200 bg-white"
        />
        <aside aria-label="Neighbours" className="max-h-80 overflow-y-auto text-sm">
          {chosen ? (
            <>
              <p className="font-semibold text-gray-900">{chosen.name}</p>
              <p className="mb-2 text-xs text-gray-500">
                {chosen.type}, {chosen.mentions} mentions, {neighbours.length} neighbours
              </p>
              <ul data-slot="graph-neighbours" className="flex flex-col gap-2">
                {neighbours.map((n) => (
                  <li key={n.id}>
                    <button
                      type="button"
                      className="font-medium text-gray-900 hover:underline"
                      onClick={() => setSelected(n.id)}
                    >
                      {n.name}
                    </button>
                    <span className="text-xs text-gray-500"> ×{n.weight}</span>
                    {n.sentences.map((s, i) => (
                      <blockquote key={i} className="mt-0.5 border-l-2 border-gray-200 pl-2 text-xs text-gray-600">
                        {s}
                      </blockquote>
                    ))}
                  </li>
                ))}
              </ul>
            </>
          ) : (
            <p className="text-xs text-gray-500">Click an entity or search one to see its neighbours.</p>
          )}
        </aside>
      </div>
    </div>
  );
}
