// The knowledge graph as flat arrays, the camera over it, and the 2D drawing of it. The view keeps
// these on the page for picking; its worker keeps a copy for the layout and draws with them, so a
// large graph is laid out and drawn away from the page's thread.

import type { GraphViewData } from "./graph-view-api";
import { colorOf, nodeSize, TYPE_COLORS } from "./graph-view-data";

/** The colours a node can take, by index; the last one fades nodes away from a chosen one. */
export const PALETTE = [...Object.values(TYPE_COLORS), "#e5e7eb"];
const FADED = PALETTE.length - 1;

/** Node `i`'s x and y are `positions[2i]` and `positions[2i + 1]`; edge `j` joins `edges[2j]` and `edges[2j + 1]`. */
export interface Scene {
  ids: string[];
  labels: string[];
  /** Sizes in pixels at the starting zoom. */
  sizes: Float32Array;
  /** Indices into `PALETTE`. */
  colors: Uint8Array;
  positions: Float32Array;
  edges: Uint32Array;
  weights: Float32Array;
}

/**
 * The drawable graph: nodes on a sunflower spiral (a stable start for the layout); edges to unknown
 * nodes, loops and repeats of a pair left out.
 */
export function toScene(data: GraphViewData): Scene {
  const index = new Map<string, number>();
  const nodes = data.nodes.filter((n) => !index.has(n.id) && index.set(n.id, index.size));
  const max = nodes.reduce((m, n) => Math.max(m, n.mentions), 1);
  const golden = Math.PI * (3 - Math.sqrt(5));
  const positions = new Float32Array(nodes.length * 2);
  nodes.forEach((_, i) => {
    const r = Math.sqrt(i + 0.5);
    positions[2 * i] = r * Math.cos(i * golden);
    positions[2 * i + 1] = r * Math.sin(i * golden);
  });
  const pairs: number[] = [];
  const weights: number[] = [];
  const seen = new Set<number>();
  for (const edge of data.edges) {
    const a = index.get(edge.source);
    const b = index.get(edge.target);
    if (a === undefined || b === undefined || a === b) continue;
    const key = Math.min(a, b) * nodes.length + Math.max(a, b);
    if (seen.has(key)) continue;
    seen.add(key);
    pairs.push(a, b);
    weights.push(edge.weight);
  }
  return {
    ids: nodes.map((n) => n.id),
    labels: nodes.map((n) => n.name),
    sizes: Float32Array.from(nodes, (n) => nodeSize(n.mentions, max)),
    colors: Uint8Array.from(nodes, (n) => PALETTE.indexOf(colorOf(n.type))),
    positions,
    edges: Uint32Array.from(pairs),
    weights: Float32Array.from(weights),
  };
}

// ---- the camera ----

/**
 * Where the view looks, in the graph's normalised square (its bounding box scaled to [0, 1] on its
 * longer side, centred): the point at the middle of the view, and how far it is zoomed out (1 shows
 * the whole graph, smaller is closer).
 */
export interface Camera {
  x: number;
  y: number;
  ratio: number;
}

export const WHOLE_GRAPH: Camera = { x: 0.5, y: 0.5, ratio: 1 };
export const MIN_RATIO = 0.01;
export const MAX_RATIO = 4;

/** The bounding box of the positions: the normalised square's origin and side. */
export interface Frame {
  minX: number;
  minY: number;
  side: number;
}

export function frameOf(positions: Float32Array): Frame {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i < positions.length; i += 2) {
    const x = positions[i]!;
    const y = positions[i + 1]!;
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  }
  if (minX > maxX) return { minX: 0, minY: 0, side: 1 };
  const side = Math.max(maxX - minX, maxY - minY) || 1;
  // Centred in the square, so a wide graph sits in its middle.
  return { minX: minX - (side - (maxX - minX)) / 2, minY: minY - (side - (maxY - minY)) / 2, side };
}

/** A view's size in CSS pixels. */
export interface ViewSize {
  width: number;
  height: number;
}

/** Pixels per unit of the normalised square at ratio 1: the whole graph with a margin. */
export function unitPixels(view: ViewSize): number {
  return Math.min(view.width, view.height) * 0.9;
}

/** The screen point, in the view's pixels, of a point of the normalised square. */
export function toScreen(camera: Camera, view: ViewSize, nx: number, ny: number): [number, number] {
  const scale = unitPixels(view) / camera.ratio;
  return [view.width / 2 + (nx - camera.x) * scale, view.height / 2 + (ny - camera.y) * scale];
}

/** The point of the normalised square under a screen point. */
export function fromScreen(camera: Camera, view: ViewSize, sx: number, sy: number): [number, number] {
  const scale = unitPixels(view) / camera.ratio;
  return [camera.x + (sx - view.width / 2) / scale, camera.y + (sy - view.height / 2) / scale];
}

/** The camera zoomed by `factor` (above 1 moves away) around a screen point, which stays in place. */
export function zoomAround(camera: Camera, view: ViewSize, sx: number, sy: number, factor: number): Camera {
  const ratio = Math.min(MAX_RATIO, Math.max(MIN_RATIO, camera.ratio * factor));
  const [nx, ny] = fromScreen(camera, view, sx, sy);
  const scale = unitPixels(view) / ratio;
  return { x: nx - (sx - view.width / 2) / scale, y: ny - (sy - view.height / 2) / scale, ratio };
}

/**
 * How much node sizes shrink in a crowded view: enough that the nodes cover at most a fifth of it
 * when the whole graph shows, so that a large graph is not one blot.
 */
export function crowding(sizes: Float32Array, view: ViewSize): number {
  let area = 0;
  for (const size of sizes) area += Math.PI * size * size;
  const room = 0.2 * view.width * view.height;
  return area <= room ? 1 : Math.sqrt(room / area);
}

/** A node's radius on screen, a pixel at least: it grows, more slowly, as the view zooms in. */
export function screenSize(size: number, camera: Camera, shrink = 1): number {
  return Math.max(1, (size * shrink) / Math.sqrt(camera.ratio));
}

/**
 * Where a picture drawn at camera `drawn` for a view of `drawnView`, with `margin` pixels beyond it
 * on each side, goes in the view at camera `now`: its left, top, width and height. Panning and zooming move the last
 * picture this way at once, while the next one is being drawn.
 */
export function placePicture(
  drawn: Camera,
  drawnView: ViewSize,
  now: Camera,
  view: ViewSize,
  margin: number,
): [number, number, number, number] {
  const scale = unitPixels(view) / now.ratio;
  const k = scale / (unitPixels(drawnView) / drawn.ratio);
  const left = view.width / 2 + (drawn.x - now.x) * scale - (margin + drawnView.width / 2) * k;
  const top = view.height / 2 + (drawn.y - now.y) * scale - (margin + drawnView.height / 2) * k;
  return [left, top, (drawnView.width + 2 * margin) * k, (drawnView.height + 2 * margin) * k];
}

/** The node under a screen point, the nearest if several; -1 for none. A small node counts as 4 pixels. */
export function pickNode(scene: Scene, frame: Frame, camera: Camera, view: ViewSize, sx: number, sy: number): number {
  const shrink = crowding(scene.sizes, view);
  let best = -1;
  let bestDistance = Infinity;
  for (let i = 0; i < scene.ids.length; i++) {
    const [x, y] = toScreen(
      camera,
      view,
      (scene.positions[2 * i]! - frame.minX) / frame.side,
      (scene.positions[2 * i + 1]! - frame.minY) / frame.side,
    );
    const distance = Math.hypot(x - sx, y - sy);
    if (distance <= Math.max(4, screenSize(scene.sizes[i]!, camera, shrink)) && distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

/** The nodes joined to node `i`. */
export function neighbourIndices(scene: Scene, i: number): Set<number> {
  const out = new Set<number>();
  for (let j = 0; j < scene.edges.length; j += 2) {
    if (scene.edges[j] === i) out.add(scene.edges[j + 1]!);
    else if (scene.edges[j + 1] === i) out.add(scene.edges[j]!);
  }
  return out;
}

// ---- drawing ----

/** Labels are drawn for nodes at least this large on screen (radius in pixels), the largest first. */
const LABEL_SIZE = 8;
const MAX_LABELS = 200;
/** The label grid's cell, width and height in pixels. */
const LABEL_CELL = [120, 24] as const;

export interface Highlight {
  node: number;
  around: Set<number>;
}

type Context2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/**
 * Whether the segment between two points cannot cross the rectangle from (0, 0) to (width, height):
 * both ends beyond the same one of its sides. A segment with both ends outside may still cross it.
 */
export function offToOneSide(ax: number, ay: number, bx: number, by: number, width: number, height: number): boolean {
  return (ax < 0 && bx < 0) || (ax > width && bx > width) || (ay < 0 && by < 0) || (ay > height && by > height);
}

/**
 * Draws the scene on `ctx`, whose drawing area is the view with `margin` pixels more on each side:
 * edges under nodes under labels. With a chosen node, only its edges are drawn and the nodes away
 * from it fade.
 */
export function drawScene(
  ctx: Context2D,
  scene: Scene,
  camera: Camera,
  view: ViewSize,
  margin: number,
  highlight: Highlight | null,
): void {
  const frame = frameOf(scene.positions);
  const count = scene.ids.length;
  const shrink = crowding(scene.sizes, view);
  const radius = (i: number) => screenSize(scene.sizes[i]!, camera, shrink);
  const xs = new Float32Array(count);
  const ys = new Float32Array(count);
  for (let i = 0; i < count; i++) {
    const [x, y] = toScreen(
      camera,
      view,
      (scene.positions[2 * i]! - frame.minX) / frame.side,
      (scene.positions[2 * i + 1]! - frame.minY) / frame.side,
    );
    xs[i] = x + margin;
    ys[i] = y + margin;
  }
  const width = view.width + 2 * margin;
  const height = view.height + 2 * margin;
  const inside = (i: number, pad: number) =>
    xs[i]! > -pad && xs[i]! < width + pad && ys[i]! > -pad && ys[i]! < height + pad;
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, width, height);

  // Edges: one path, so crossings do not darken and the whole set costs one stroke.
  ctx.beginPath();
  for (let j = 0; j < scene.edges.length; j += 2) {
    const a = scene.edges[j]!;
    const b = scene.edges[j + 1]!;
    if (highlight && a !== highlight.node && b !== highlight.node) continue;
    if (offToOneSide(xs[a]!, ys[a]!, xs[b]!, ys[b]!, width, height)) continue;
    ctx.moveTo(xs[a]!, ys[a]!);
    ctx.lineTo(xs[b]!, ys[b]!);
  }
  ctx.strokeStyle = highlight ? "#6b7280" : "rgba(156, 163, 175, 0.35)";
  ctx.lineWidth = highlight ? 1.5 : 0.6;
  ctx.stroke();

  // Nodes: one path per colour.
  const colorOfNode = (i: number) =>
    !highlight || i === highlight.node || highlight.around.has(i) ? scene.colors[i]! : FADED;
  // The faded ones first, under the rest.
  for (const color of [FADED, ...Array(FADED).keys()]) {
    ctx.beginPath();
    for (let i = 0; i < count; i++) {
      if (colorOfNode(i) !== color) continue;
      const r = radius(i);
      if (!inside(i, r)) continue;
      ctx.moveTo(xs[i]! + r, ys[i]!);
      ctx.arc(xs[i]!, ys[i]!, r, 0, 2 * Math.PI);
    }
    ctx.fillStyle = PALETTE[color]!;
    ctx.fill();
  }
  if (highlight && inside(highlight.node, 20)) {
    ctx.beginPath();
    ctx.arc(xs[highlight.node]!, ys[highlight.node]!, radius(highlight.node) + 2, 0, 2 * Math.PI);
    ctx.strokeStyle = "#111827";
    ctx.lineWidth = 2;
    ctx.stroke();
  }

  // Labels: a chosen node and its neighbours always; otherwise the largest nodes on screen, one in
  // each cell of a grid, so that they do not cover each other.
  const taken = new Set<number>();
  const labelled = highlight
    ? [highlight.node, ...highlight.around]
    : [...Array(count).keys()]
        .filter((i) => radius(i) >= LABEL_SIZE && inside(i, 0))
        .sort((a, b) => scene.sizes[b]! - scene.sizes[a]!)
        .filter((i) => {
          const cell = Math.floor(ys[i]! / LABEL_CELL[1]) * 10_000 + Math.floor(xs[i]! / LABEL_CELL[0]);
          return !taken.has(cell) && taken.add(cell);
        })
        .slice(0, MAX_LABELS);
  ctx.font = "12px sans-serif";
  ctx.textBaseline = "middle";
  ctx.lineWidth = 3;
  ctx.strokeStyle = "rgba(255, 255, 255, 0.9)";
  ctx.fillStyle = "#111827";
  for (const i of labelled) {
    if (!inside(i, 0)) continue;
    const x = xs[i]! + radius(i) + 3;
    ctx.strokeText(scene.labels[i]!, x, ys[i]!);
    ctx.fillText(scene.labels[i]!, x, ys[i]!);
  }
}
