// The graph view's worker: runs ForceAtlas2 on the scene and draws it on a canvas of its own, so
// neither the layout nor a drawing of 20,000 edges (a tenth of a second or more without a graphics
// card) holds up the page. Each drawing goes to the page as a bitmap with the camera it was drawn
// for and the positions it shows; the page moves that bitmap with the camera until the next arrives.

import iterate from "graphology-layout-forceatlas2/iterate.js";
import { drawScene, neighbourIndices, type Camera, type Highlight, type Scene, type ViewSize } from "./graph-scene";

export type ToWorker =
  | { type: "scene"; scene: Scene; layoutMillis: number }
  | { type: "view"; view: ViewSize; pixelRatio: number; camera: Camera }
  | { type: "camera"; camera: Camera }
  | { type: "highlight"; node: number };

export type FromWorker =
  | {
      type: "picture";
      bitmap: ImageBitmap;
      camera: Camera;
      view: ViewSize;
      margin: number;
      positions: Float32Array;
    }
  | { type: "no-canvas" };

interface WorkerScope {
  postMessage(message: FromWorker, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<ToWorker>) => void) | null;
}
const scope = self as unknown as WorkerScope;

// ForceAtlas2's matrices: ten numbers per node, three per edge (the nodes' offsets and the weight).
const PER_NODE = 10;
const PER_EDGE = 3;
/** The layout's share of each turn; the drawing follows it. */
const LAYOUT_SLICE_MS = 40;
/** While the layout runs by itself, a new picture at most this often. */
const LAYOUT_PICTURE_MS = 200;

let scene: Scene | null = null;
let nodeMatrix = new Float32Array(0);
let edgeMatrix = new Float32Array(0);
let settings: Record<string, unknown> = {};
let layoutUntil = 0;
let view: { size: ViewSize; pixelRatio: number; camera: Camera } | null = null;
let highlight: Highlight | null = null;
let canvas: OffscreenCanvas | null = null;
/** The page changed what to draw. */
let dirty = false;
/** The layout moved the nodes since the last drawing. */
let moved = false;
let drawnAt = 0;
let scheduled = false;

function start(next: Scene, millis: number): void {
  scene = next;
  const n = next.ids.length;
  nodeMatrix = new Float32Array(n * PER_NODE);
  for (let i = 0; i < n; i++) {
    const at = i * PER_NODE;
    nodeMatrix[at] = next.positions[2 * i]!;
    nodeMatrix[at + 1] = next.positions[2 * i + 1]!;
    nodeMatrix[at + 6] = 1; // mass, plus the weighted degree below
    nodeMatrix[at + 7] = 1; // convergence
    nodeMatrix[at + 8] = next.sizes[i]!;
  }
  const m = next.weights.length;
  edgeMatrix = new Float32Array(m * PER_EDGE);
  for (let j = 0; j < m; j++) {
    const a = next.edges[2 * j]!;
    const b = next.edges[2 * j + 1]!;
    const w = next.weights[j]!;
    edgeMatrix[j * PER_EDGE] = a * PER_NODE;
    edgeMatrix[j * PER_EDGE + 1] = b * PER_NODE;
    edgeMatrix[j * PER_EDGE + 2] = w;
    nodeMatrix[a * PER_NODE + 6]! += w;
    nodeMatrix[b * PER_NODE + 6]! += w;
  }
  // ForceAtlas2's defaults with the settings it infers for a graph of this order.
  settings = {
    linLogMode: false,
    outboundAttractionDistribution: false,
    adjustSizes: false,
    edgeWeightInfluence: 1,
    strongGravityMode: true,
    gravity: 0.05,
    scalingRatio: 10,
    slowDown: 1 + Math.log(Math.max(1, n)),
    barnesHutOptimize: n > 500,
    barnesHutTheta: 0.5,
  };
  layoutUntil = performance.now() + millis;
  dirty = true;
}

function layOut(): void {
  if (!scene) return;
  const from = performance.now();
  do iterate(settings, nodeMatrix, edgeMatrix);
  while (performance.now() - from < LAYOUT_SLICE_MS);
  for (let i = 0; i < scene.ids.length; i++) {
    scene.positions[2 * i] = nodeMatrix[i * PER_NODE]!;
    scene.positions[2 * i + 1] = nodeMatrix[i * PER_NODE + 1]!;
  }
  moved = true;
}

/** Nothing to draw on: the page hides the view, and the layout stops. */
function noCanvas(): void {
  layoutUntil = 0;
  scene = null;
  scope.postMessage({ type: "no-canvas" });
}

function draw(): void {
  if (!scene || !view) return;
  if (typeof OffscreenCanvas === "undefined") return noCanvas();
  const { size, pixelRatio, camera } = view;
  // A margin around the view, so a pan shows the graph beyond its edge before the next drawing.
  const margin = Math.round(Math.max(size.width, size.height) / 4);
  const width = Math.max(1, Math.round((size.width + 2 * margin) * pixelRatio));
  const height = Math.max(1, Math.round((size.height + 2 * margin) * pixelRatio));
  canvas ??= new OffscreenCanvas(width, height);
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return noCanvas();
  ctx.setTransform(pixelRatio, 0, 0, pixelRatio, 0, 0);
  drawScene(ctx, scene, camera, size, margin, highlight);
  const bitmap = canvas.transferToImageBitmap();
  const positions = scene.positions.slice();
  scope.postMessage({ type: "picture", bitmap, camera, view: size, margin, positions }, [bitmap, positions.buffer]);
}

/**
 * One turn: a slice of layout while it runs, then a drawing if the page changed the view, or if
 * the layout moved and the last drawing is old enough; the layout keeps most of the time.
 */
function turn(): void {
  scheduled = false;
  const now = performance.now();
  const layingOut = now < layoutUntil;
  if (layingOut) layOut();
  if (view && (dirty || (moved && (!layingOut || now - drawnAt >= LAYOUT_PICTURE_MS)))) {
    dirty = false;
    moved = false;
    drawnAt = now;
    draw();
  }
  if (layingOut || moved) schedule();
}

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  // A timer, not a loop: the page's messages (camera, size, choice) come in between turns.
  setTimeout(turn, 0);
}

scope.onmessage = ({ data }) => {
  switch (data.type) {
    case "scene":
      start(data.scene, data.layoutMillis);
      break;
    case "view":
      view = { size: data.view, pixelRatio: data.pixelRatio, camera: data.camera };
      break;
    case "camera":
      if (view) view = { ...view, camera: data.camera };
      break;
    case "highlight":
      highlight = scene && data.node >= 0 ? { node: data.node, around: neighbourIndices(scene, data.node) } : null;
      break;
  }
  dirty = true;
  schedule();
};
