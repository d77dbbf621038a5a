import { describe, expect, it } from "vitest";
import {
  cardView,
  liveProgressOf,
  panelBody,
  panelErrorText,
  resultOf,
  tilesOf,
  topEntitiesOf,
  type PanelInput,
} from "./graph-state";

describe("the knowledge-graph card", () => {
  it.each([
    [{ statusLoading: true, status: undefined, summaryLoading: false, hasResult: false }, "placeholder"],
    [{ statusLoading: false, status: "completed", summaryLoading: true, hasResult: false }, "placeholder"],
    [{ statusLoading: false, status: "pending", summaryLoading: false, hasResult: false }, "hidden"],
    [{ statusLoading: false, status: "in_progress", summaryLoading: false, hasResult: false }, "hidden"],
    [{ statusLoading: false, status: "processing", summaryLoading: false, hasResult: false }, "hidden"],
    [{ statusLoading: false, status: "completed", summaryLoading: false, hasResult: true }, "result"],
    // Completed without a summary, no analysis yet, or a failed one: the way to start.
    [{ statusLoading: false, status: "completed", summaryLoading: false, hasResult: false }, "start"],
    [{ statusLoading: false, status: "none", summaryLoading: false, hasResult: false }, "start"],
    [{ statusLoading: false, status: "failed", summaryLoading: false, hasResult: false }, "start"],
  ] as const)("%o shows %s", (input, view) => {
    expect(cardView(input)).toBe(view);
  });

  it("has a result only when completed with a summary", () => {
    const summary = { summary: { summary_text: "x" } };
    expect(resultOf({ status: "completed" }, summary)).toEqual({ summary_text: "x" });
    expect(resultOf({ status: "processing" }, summary)).toBeNull();
    expect(resultOf({ status: "completed" }, { summary: null })).toBeNull();
  });

  it("counts people, organisations, places and relations, 0 when absent", () => {
    expect(
      tilesOf({ stats: { entity_type_counts: { person: 3, location: 2 }, relationship_count: 9 } }).map((t) => [
        t.label,
        t.value,
      ]),
    ).toEqual([
      ["People", 3],
      ["Orgs", 0],
      ["Places", 2],
      ["Relations", 9],
    ]);
    expect(tilesOf(null).map((t) => t.value)).toEqual([0, 0, 0, 0]);
  });
});

describe("the knowledge-graph panel", () => {
  const base: PanelInput = {
    statusLoading: false,
    status: "none",
    summaryLoading: false,
    hasResult: false,
    error: false,
    progressShown: false,
    starting: false,
  };
  it.each([
    [{}, "empty"],
    [{ statusLoading: true }, "loading"],
    [{ status: "completed", summaryLoading: true }, "loading"],
    // "Analyze" opens the panel at once: loading until the status changes, and while it runs.
    [{ starting: true }, "loading"],
    [{ status: "pending" }, "loading"],
    [{ status: "processing", progressShown: true }, "none"],
    [{ statusLoading: true, error: true }, "none"],
    [{ error: true }, "none"],
    [{ status: "completed", hasResult: true }, "result"],
  ] as [Partial<PanelInput>, string][])("%o shows %s", (change, body) => {
    expect(panelBody({ ...base, ...change })).toBe(body);
  });

  it.each([
    ["quota exceeded", new Error("offline"), "Failed to start analysis: quota exceeded"],
    [null, new Error("The box is offline"), "The box is offline"],
    [null, new Error(""), "An error occurred while loading the analysis."],
    [null, null, null],
  ])("start error %s and load error %s give %s", (start, load, text) => {
    expect(panelErrorText(start, load)).toBe(text);
  });

  it("lists only the first 8 of 12 top entities, with their kind", () => {
    const types = ["person", "organization", "location", "event"];
    const top_entities = Array.from({ length: 12 }, (_, i) => ({
      name: `E${i}`,
      type: types[i % 4],
      mentions: 12 - i,
    }));
    const shown = topEntitiesOf({ top_entities });
    expect(shown.map((e) => e.name)).toEqual(["E0", "E1", "E2", "E3", "E4", "E5", "E6", "E7"]);
    expect(shown.slice(0, 4).map((e) => [e.type, e.kind])).toEqual([
      ["person", "person"],
      ["organization", "organization"],
      ["location", "location"],
      ["event", "other"],
    ]);
  });

  it.each([
    [{ wsStatus: "summary_progress", progress: 41, message: "Generating summary (41%)" }, 41, false],
    [{ wsStatus: "summary_started", message: "Generating..." }, 0, false],
    [{ wsStatus: "summary_completed", progress: 100, message: "done" }, 100, true],
  ])("reads live progress from %o", (live, progress, completed) => {
    expect(liveProgressOf(live)).toMatchObject({ progress, completed });
  });

  it("ignores live statuses of other phases", () => {
    expect(liveProgressOf({ wsStatus: "graphrag_starting", progress: 2, message: "Preparing" })).toBeNull();
    expect(liveProgressOf(undefined)).toBeNull();
  });
});
