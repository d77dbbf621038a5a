// The knowledge graph: nodes coloured by type and sized by mentions, laid out by ForceAtlas2 and
// drawn on a 2D canvas in a worker (graph-worker.ts); pan and zoom with the mouse, a search that
// finds and centres a node, and a click that shows its neighbours with the sentences joining them.
//
// The page only places the worker's last picture under the current camera, a single image drawn
// each frame, so panning and zooming stay smooth while the next picture is drawn.

import { SearchIcon } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import type { GraphViewData } from "./graph-view-api";
import { colorOf, neighboursOf, searchNodes } from "./graph-view-data";
import {
  frameOf,
  fromScreen,
  pickNode,
  placePicture,
  toScene,
  WHOLE_GRAPH,
  zoomAround,
  type Camera,
  type ViewSize,
} from "./graph-scene";
import type { FromWorker, ToWorker } from "./graph-worker";

/** How long the layout runs, longer for larger graphs. */
export function layoutMillis(nodes: number): number {
  return Math.min(8000, 1500 + nodes * 2);
}

/** A press that moves less than this is a click. */
const CLICK_SLOP = 4;
/** Zoom per pixel of wheel scroll: a mouse wheel's notch (about 100 pixels) zooms by about 1.2. */
const WHEEL_ZOOM_PER_PIXEL = 0.002;
const FOCUS_MILLIS = 400;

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

type Picture = Extract<FromWorker, { type: "picture" }>;

export function GraphView({ data }: { data: GraphViewData }) {
  const container = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [failed, setFailed] = useState(false);
  const focus = useRef<(id: string | null) => void>(() => undefined);
  const scene = useMemo(() => toScene(data), [data]);

  useEffect(() => {
    const element = container.current;
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext("2d");
    if (!element || !canvas || !ctx) return;
    const index = new Map(scene.ids.map((id, i) => [id, i]));
    const worker = new Worker(new URL("./graph-worker.ts", import.meta.url), { type: "module" });
    const send = (message: ToWorker) => worker.postMessage(message);
    let camera: Camera = WHOLE_GRAPH;
    let size: ViewSize = { width: 0, height: 0 };
    let picture: Picture | null = null;
    let positions = scene.positions;
    let frame = frameOf(positions);
    let painting = 0;
    let tween = 0;
    let pixelRatio = 1;
    let disposed = false;

    const paint = () => {
      painting = 0;
      // Moved to a screen of another density: the canvas takes its new size first.
      if ((window.devicePixelRatio || 1) !== pixelRatio) return resize();
      ctx.setTransform(pixelRatio, 0, 0, pixelRatio, 0, 0);
      ctx.fillStyle = "#ffffff";
      ctx.fillRect(0, 0, size.width, size.height);
      if (!picture) return;
      const [left, top, width, height] = placePicture(picture.camera, picture.view, camera, size, picture.margin);
      ctx.drawImage(picture.bitmap, left, top, width, height);
      element.dataset.drawn = "";
    };
    const repaint = () => {
      painting ||= requestAnimationFrame(paint);
    };
    const moveTo = (next: Camera) => {
      camera = next;
      send({ type: "camera", camera });
      repaint();
    };

    const fail = (why: string) => {
      console.error("The graph view cannot be drawn:", why);
      worker.terminate();
      setFailed(true);
    };
    worker.onmessage = ({ data: message }: MessageEvent<FromWorker>) => {
      if (message.type === "no-canvas") return fail("no canvas in its worker");
      if (disposed) return message.bitmap.close();
      picture?.bitmap.close();
      picture = message;
      positions = message.positions;
      frame = frameOf(positions);
      repaint();
    };
    worker.onerror = (event) => fail(event.message);

    function resize() {
      pixelRatio = window.devicePixelRatio || 1;
      size = { width: canvas!.clientWidth, height: canvas!.clientHeight };
      canvas!.width = Math.round(size.width * pixelRatio);
      canvas!.height = Math.round(size.height * pixelRatio);
      send({ type: "view", view: size, pixelRatio, camera });
      paint();
    }
    const observer = new ResizeObserver(resize);
    observer.observe(element);
    resize();
    send({ type: "scene", scene, layoutMillis: layoutMillis(scene.ids.length) });

    // Pan by dragging, zoom with the wheel around the pointer, choose a node by clicking it.
    let press: { x: number; y: number; camera: Camera; moved: boolean } | null = null;
    const at = (event: MouseEvent): [number, number] => {
      const box = canvas.getBoundingClientRect();
      return [event.clientX - box.left, event.clientY - box.top];
    };
    const down = (event: PointerEvent) => {
      if (event.button !== 0) return;
      cancelAnimationFrame(tween);
      const [x, y] = at(event);
      press = { x, y, camera, moved: false };
      // A drag that leaves the view goes on until the button comes up.
      try {
        element.setPointerCapture(event.pointerId);
      } catch {
        // A pointer the browser does not know (a synthetic event): the view's own events suffice.
      }
    };
    const move = (event: PointerEvent) => {
      if (!press || (event.buttons & 1) === 0) return;
      const [x, y] = at(event);
      if (!press.moved && Math.hypot(x - press.x, y - press.y) < CLICK_SLOP) return;
      press.moved = true;
      const [fromX, fromY] = fromScreen(press.camera, size, press.x, press.y);
      const [toX, toY] = fromScreen(press.camera, size, x, y);
      moveTo({ ...press.camera, x: press.camera.x - (toX - fromX), y: press.camera.y - (toY - fromY) });
    };
    const up = (event: PointerEvent) => {
      if (!press) return;
      const clicked = !press.moved;
      press = null;
      if (!clicked) return;
      const [x, y] = at(event);
      const node = pickNode({ ...scene, positions }, frame, camera, size, x, y);
      setSelected(node >= 0 ? scene.ids[node]! : null);
    };
    const cancel = () => {
      press = null;
    };
    const wheel = (event: WheelEvent) => {
      event.preventDefault();
      // By how far it scrolled: a touchpad sends many small steps where a mouse sends a few large.
      const pixels =
        event.deltaY *
        (event.deltaMode === WheelEvent.DOM_DELTA_LINE
          ? 16
          : event.deltaMode === WheelEvent.DOM_DELTA_PAGE
            ? size.height
            : 1);
      if (pixels === 0) return;
      cancelAnimationFrame(tween);
      const [x, y] = at(event);
      moveTo(zoomAround(camera, size, x, y, Math.exp(pixels * WHEEL_ZOOM_PER_PIXEL)));
    };
    element.addEventListener("pointerdown", down);
    element.addEventListener("pointermove", move);
    element.addEventListener("pointerup", up);
    element.addEventListener("pointercancel", cancel);
    element.addEventListener("wheel", wheel, { passive: false });

    focus.current = (id) => {
      const node = id === null ? -1 : (index.get(id) ?? -1);
      send({ type: "highlight", node });
      if (node < 0) return;
      // Glide to the node, keeping the zoom.
      const from = camera;
      const toX = (positions[2 * node]! - frame.minX) / frame.side;
      const toY = (positions[2 * node + 1]! - frame.minY) / frame.side;
      const started = performance.now();
      cancelAnimationFrame(tween);
      const step = (now: number) => {
        const t = Math.min(1, (now - started) / FOCUS_MILLIS);
        const eased = t * (2 - t);
        moveTo({ ...from, x: from.x + (toX - from.x) * eased, y: from.y + (toY - from.y) * eased });
        if (t < 1) tween = requestAnimationFrame(step);
      };
      tween = requestAnimationFrame(step);
    };

    return () => {
      disposed = true;
      focus.current = () => undefined;
      observer.disconnect();
      cancelAnimationFrame(painting);
      cancelAnimationFrame(tween);
      element.removeEventListener("pointerdown", down);
      element.removeEventListener("pointermove", move);
      element.removeEventListener("pointerup", up);
      element.removeEventListener("pointercancel", cancel);
      element.removeEventListener("wheel", wheel);
      worker.onmessage = null;
      worker.terminate();
      picture?.bitmap.close();
      delete element.dataset.drawn;
    };
  }, [scene]);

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
          className="h-80 w-full cursor-grab touch-none overflow-hidden active:cursor-grabbing rounded-lg border border-gray-200 bg-white"
        >
          <canvas ref={canvasRef} className="block size-full" />
        </div>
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
