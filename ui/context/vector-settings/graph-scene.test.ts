import { describe, expect, it } from "vitest";
import type { GraphViewData } from "./graph-view-api";
import { MAX_NODE_SIZE, MIN_NODE_SIZE } from "./graph-view-data";
import {
  frameOf,
  fromScreen,
  offToOneSide,
  PALETTE,
  pickNode,
  placePicture,
  toScene,
  toScreen,
  WHOLE_GRAPH,
  zoomAround,
  type Camera,
  type Scene,
} from "./graph-scene";

const data: GraphViewData = {
  nodes: [
    { id: "e1", name: "Mario Rossi", type: "person", mentions: 9 },
    { id: "e2", name: "Tecnoservizi Srl", type: "organization", mentions: 4 },
    { id: "e3", name: "Città di Castello", type: "location", mentions: 1 },
    { id: "e4", name: "Orione", type: "event", mentions: 2 },
    { id: "e1", name: "Mario Rossi, again", type: "person", mentions: 1 },
  ],
  edges: [
    { source: "e1", target: "e2", weight: 3 },
    { source: "e3", target: "e1", weight: 1 },
    { source: "e2", target: "e1", weight: 7 },
    { source: "e1", target: "e9", weight: 5 },
    { source: "e2", target: "e2", weight: 1 },
  ],
};

const view = { width: 400, height: 200 };

describe("the graph view's scene", () => {
  it("keeps each node once, coloured by type and sized by mentions; drops loops, repeats and edges to unknown nodes", () => {
    const scene = toScene(data);
    expect(scene.ids).toEqual(["e1", "e2", "e3", "e4"]);
    expect([...scene.colors].map((c) => PALETTE[c])).toEqual(["#3b82f6", "#8b5cf6", "#10b981", "#9ca3af"]);
    expect(scene.sizes[0]).toBe(MAX_NODE_SIZE);
    expect(scene.sizes[2]).toBe(MIN_NODE_SIZE);
    expect(scene.sizes[1]).toBeGreaterThan(scene.sizes[3]!);
    expect([...scene.edges]).toEqual([0, 1, 2, 0]);
    expect([...scene.weights]).toEqual([3, 1]);
    expect(new Set(scene.positions).size).toBe(8); // every node starts somewhere of its own
  });

  it("frames the graph in a square centred on it", () => {
    expect(frameOf(Float32Array.from([0, 0, 10, 4]))).toEqual({ minX: 0, minY: -3, side: 10 });
    expect(frameOf(Float32Array.from([2, 2]))).toEqual({ minX: 1.5, minY: 1.5, side: 1 });
    expect(frameOf(new Float32Array(0))).toEqual({ minX: 0, minY: 0, side: 1 });
  });

  it("maps the whole graph into the view and back, and zooms around the pointer", () => {
    expect(toScreen(WHOLE_GRAPH, view, 0.5, 0.5)).toEqual([200, 100]);
    expect(toScreen(WHOLE_GRAPH, view, 0, 0)).toEqual([110, 10]); // 90% of the shorter side
    const camera: Camera = { x: 0.3, y: 0.7, ratio: 0.5 };
    const [nx, ny] = fromScreen(camera, view, 37, 150);
    expect(toScreen(camera, view, nx, ny)).toEqual([expect.closeTo(37), expect.closeTo(150)]);

    const closer = zoomAround(camera, view, 37, 150, 0.5);
    expect(closer.ratio).toBe(0.25);
    expect(fromScreen(closer, view, 37, 150)).toEqual([expect.closeTo(nx), expect.closeTo(ny)]);
    expect(zoomAround(camera, view, 0, 0, 1e-6).ratio).toBe(0.01);
    expect(zoomAround(camera, view, 0, 0, 1e6).ratio).toBe(4);
  });

  it.each<[string, Camera, Camera, [number, number, number, number]]>([
    ["in place when the camera has not moved", WHOLE_GRAPH, WHOLE_GRAPH, [-50, -50, 500, 300]],
    // A drag of 90 pixels to the right moves the camera left by a half of the square's 180 pixels.
    ["moved with a pan", WHOLE_GRAPH, { x: 0, y: 0.5, ratio: 1 }, [40, -50, 500, 300]],
    // Twice as close around the middle: twice as large, its middle still in the view's middle.
    ["scaled with a zoom", WHOLE_GRAPH, { x: 0.5, y: 0.5, ratio: 0.5 }, [-300, -200, 1000, 600]],
  ])("places the last picture %s", (_, drawn, now, placed) => {
    expect(placePicture(drawn, view, now, view, 50)).toEqual(placed);
  });

  it("places a picture drawn for a view of another size where its points belong", () => {
    const drawnView = { width: 200, height: 100 };
    const camera: Camera = { x: 0.4, y: 0.6, ratio: 0.8 };
    const [left, top, width] = placePicture(camera, drawnView, camera, view, 10);
    // The point of the square at (0.5, 0.5): in the picture, then in the view.
    const [px, py] = toScreen(camera, drawnView, 0.5, 0.5);
    const k = width / (drawnView.width + 20);
    expect([left + (px + 10) * k, top + (py + 10) * k]).toEqual(
      toScreen(camera, view, 0.5, 0.5).map((v) => expect.closeTo(v)),
    );
  });

  it.each([
    ["inside", [10, 10, 20, 20], false],
    ["crossing the picture with both ends outside", [-10, 50, 110, 50], false],
    ["from a corner across, ends on two sides", [-10, 20, 20, -10], false],
    ["left of it", [-10, 0, -1, 100], true],
    ["below it", [0, 101, 100, 150], true],
  ] as const)("an edge %s is left out: %s", (_, [ax, ay, bx, by], skipped) => {
    expect(offToOneSide(ax, ay, bx, by, 100, 100)).toBe(skipped);
  });

  it("picks the node under the pointer, the nearest of two, and none on empty ground", () => {
    const scene: Scene = {
      ...toScene({ nodes: data.nodes.slice(0, 3), edges: [] }),
      positions: Float32Array.from([0, 0, 10, 10, 10.5, 10]),
    };
    const frame = frameOf(scene.positions);
    const onScreen = (i: number) =>
      toScreen(
        WHOLE_GRAPH,
        view,
        (scene.positions[2 * i]! - frame.minX) / frame.side,
        (scene.positions[2 * i + 1]! - frame.minY) / frame.side,
      );
    const [ax, ay] = onScreen(0);
    expect(pickNode(scene, frame, WHOLE_GRAPH, view, ax + 3, ay)).toBe(0);
    const [cx, cy] = onScreen(2);
    expect(pickNode(scene, frame, WHOLE_GRAPH, view, cx + 1, cy)).toBe(2);
    expect(pickNode(scene, frame, WHOLE_GRAPH, view, cx - 8, cy)).toBe(1);
    expect(pickNode(scene, frame, WHOLE_GRAPH, view, 200, 100)).toBe(-1);
  });
});
