import { describe, expect, it } from "vitest";
import type { GraphViewData } from "./graph-view-api";
import { MIN_NODE_SIZE, MAX_NODE_SIZE, neighboursOf, nodeSize, searchNodes } from "./graph-view-data";

const data: GraphViewData = {
  nodes: [
    { id: "e1", name: "Mario Rossi", type: "person", mentions: 9 },
    { id: "e2", name: "Tecnoservizi Srl", type: "organization", mentions: 4 },
    { id: "e3", name: "Città di Castello", type: "location", mentions: 1 },
    { id: "e4", name: "Orione", type: "event", mentions: 2 },
  ],
  edges: [
    { source: "e1", target: "e2", weight: 3, sentences: ["Mario Rossi lavora per Tecnoservizi Srl."] },
    { source: "e3", target: "e1", weight: 1, sentences: ["Mario Rossi vive a Città di Castello."] },
    { source: "e1", target: "e9", weight: 5, sentences: ["an edge to a node the box did not send"] },
    { source: "e2", target: "e2", weight: 1 },
  ],
};

describe("the graph view's data", () => {
  it.each([
    [1, 1, MIN_NODE_SIZE + 2],
    [1, 100, MIN_NODE_SIZE],
    [100, 100, MAX_NODE_SIZE],
  ])("sizes %i mentions of at most %i as %d", (mentions, max, size) => {
    expect(nodeSize(mentions, max)).toBe(size);
  });

  it("lists a node's neighbours, strongest first, with the sentences joining them", () => {
    expect(neighboursOf(data, "e1")).toEqual([
      {
        id: "e2",
        name: "Tecnoservizi Srl",
        type: "organization",
        weight: 3,
        sentences: ["Mario Rossi lavora per Tecnoservizi Srl."],
      },
      {
        id: "e3",
        name: "Città di Castello",
        type: "location",
        weight: 1,
        sentences: ["Mario Rossi vive a Città di Castello."],
      },
    ]);
    expect(neighboursOf(data, "e4")).toEqual([]);
  });

  it.each([
    ["citta", ["Città di Castello"]],
    ["  ROSSI ", ["Mario Rossi"]],
    ["o", ["Mario Rossi", "Tecnoservizi Srl", "Orione", "Città di Castello"]],
    ["", []],
  ])("searching %j finds %j", (query, names) => {
    expect(searchNodes(data, query).map((n) => n.name)).toEqual(names);
  });
});
