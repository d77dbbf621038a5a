import { describe, expect, it, vi } from "vitest";
import {
  applyTaskUpdate,
  calculateProgressForPhase,
  emptyStatusStore,
  getDefaultMessageForStatus,
  mapTaskStatusToUIStatus,
  mapToDbStatus,
  type StatusStoreState,
} from "./attachment-status";

describe("mapTaskStatusToUIStatus", () => {
  it.each<[string, boolean, string]>([
    ["pending", false, "pending"],
    ["uploading", false, "uploading"],
    ...[
      "processing",
      "colpali_processing",
      "graphrag_starting",
      "graphrag_processing",
      "graphrag_progress",
      "docling_processing",
      "summary_started",
      "summary_progress",
    ].map((s): [string, boolean, string] => [s, false, "processing"]),
    ["colpali_completed", true, "processing"],
    ["colpali_completed", false, "completed"],
    ["graphrag_queued", false, "pending"],
    ["completed", false, "completed"],
    ["graphrag_completed", false, "completed"],
    ["summary_completed", false, "completed"],
    ["failed", false, "error"],
    ["error", false, "error"],
    ["graphrag_error", false, "error"],
    ["summary_error", false, "error"],
    ["DONE", false, "pending"],
    ["", false, "pending"],
  ])("%s (chat attachment %s) → %s", (status, chat, expected) => {
    expect(mapTaskStatusToUIStatus(status, chat)).toBe(expected);
  });
});

describe("getDefaultMessageForStatus", () => {
  it.each([
    ["pending", "Waiting to start..."],
    ["uploading", "Uploading document..."],
    ["processing", "Processing document..."],
    ["completed", "Processing completed"],
    ["failed", "Processing failed"],
    ["error", "An error occurred"],
    ["colpali_processing", "Analyzing document content..."],
    ["colpali_completed", "Image analysis completed, starting knowledge graph extraction"],
    ["graphrag_queued", "Knowledge graph analysis queued..."],
    ["graphrag_starting", "Starting knowledge graph analysis..."],
    ["graphrag_processing", "Building knowledge graph..."],
    ["graphrag_progress", "Analyzing entities and relationships..."],
    ["graphrag_completed", "Knowledge graph completed"],
    ["graphrag_error", "Knowledge graph analysis failed"],
    ["docling_processing", "Converting to markdown..."],
    ["summary_started", "Starting collection summary..."],
    ["summary_progress", "Generating collection summary..."],
    ["summary_completed", "Collection summary completed"],
    ["summary_error", "Summary generation failed"],
    ["something_new", "Processing..."],
    ["toString", "Processing..."],
  ])("%s → %s", (status, message) => {
    expect(getDefaultMessageForStatus(status)).toBe(message);
  });
});

describe("calculateProgressForPhase and mapToDbStatus", () => {
  it.each([
    ["validation", 5],
    ["optimization", 25],
    ["embedding", 45],
    ["colpali", 60],
    ["saving_results", 70],
    ["graphrag", 85],
    ["docling", 95],
    ["completed", 100],
    ["error", 33],
    ["unknown", 33],
    ["constructor", 33],
  ])("phase %s → %d (was 33)", (phase, percent) => {
    expect(calculateProgressForPhase(phase, 33)).toBe(percent);
  });

  it.each([
    ["uploading", "in_progress"],
    ["processing", "in_progress"],
    ["completed", "completed"],
    ["error", "failed"],
    ["pending", "pending"],
    ["graph_processing", "pending"],
  ])("%s is stored as %s", (status, db) => {
    expect(mapToDbStatus(status)).toBe(db);
  });
});

function feed(...steps: [unknown, number][]): StatusStoreState {
  return steps.reduce((state, [payload, at]) => applyTaskUpdate(state, payload, at), emptyStatusStore);
}

describe("the status store", () => {
  it("keys by client id, else the task's remembered client, else file id, else task id, and copies to the invocation", () => {
    const state = feed(
      [{ task_id: "t1", client_id: "c1", status: "pending", task_data: {} }, 1],
      [{ task_id: "t1", status: "processing", task_data: { message: "m" } }, 2],
      [{ task_id: "t2", status: "processing", task_data: { file_id: "f2" } }, 3],
      [{ task_id: "t3", status: "processing", task_data: { invocation_id: "inv" } }, 4],
    );
    expect(Object.keys(state.records).sort()).toEqual(["c1", "f2", "inv", "t3"]);
    expect(state.records.c1).toMatchObject({ status: "processing", message: "m", timestamp: 2 });
    expect(state.records.inv).toBe(state.records.t3);
  });

  it("ignores unidentified, non-JSON and stale updates and drops one without task_data", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const base = feed([{ client_id: "c", status: "processing", task_data: { progress: 40 } }, 10]);
    expect(applyTaskUpdate(base, { status: "completed", task_data: {} }, 11)).toBe(base);
    expect(applyTaskUpdate(base, "{not json", 11)).toBe(base);
    expect(applyTaskUpdate(base, { client_id: "c", status: "completed" }, 11)).toBe(base);
    expect(error).toHaveBeenCalledWith(
      "[DocumentAttachmentStatus] Error processing WebSocket message:",
      expect.any(Error),
    );
    const stale = applyTaskUpdate(base, { client_id: "c", status: "error", task_data: {} }, 9);
    expect(stale.records.c!.status).toBe("processing");
    expect(log).toHaveBeenCalledWith("[DocumentAttachmentStatus] Ignoring stale update for:", "c");
    // JSON text is accepted like an object.
    const fromText = applyTaskUpdate(base, JSON.stringify({ client_id: "c", status: "error", task_data: {} }), 12);
    expect(fromText.records.c!.status).toBe("error");
    log.mockRestore();
    error.mockRestore();
  });

  it("a completed record at 100 takes only the late statuses", () => {
    const done = feed([{ client_id: "c", status: "completed", task_data: {} }, 1]);
    expect(done.records.c).toMatchObject({ status: "completed", progress: 100 });
    const cases: [string, string][] = [
      ["graphrag_progress", "completed"],
      ["processing", "completed"],
      ["colpali_completed", "completed"],
      ["error", "error"],
      ["failed", "error"],
      ["graphrag_error", "error"],
      ["graphrag_completed", "completed"],
    ];
    for (const [status, expected] of cases) {
      const next = applyTaskUpdate(done, { client_id: "c", status, task_data: { message: "x" } }, 2);
      expect([status, next.records.c!.status]).toEqual([status, expected]);
      if (status === "graphrag_progress") expect(next.records.c!).toBe(done.records.c);
    }
  });

  it.each([
    [
      "phase embedding without progress shows 45",
      { status: "processing", task_data: { phase: "embedding" } },
      45,
      "Processing document...",
    ],
    [
      "a graph update at 30 is raised to 80",
      { status: "graphrag_progress", task_data: { progress: 30 } },
      80,
      "Analyzing entities and relationships...",
    ],
    [
      "graph words in the message make a graph update",
      { status: "processing", task_data: { progress: 10, message: "Entities: 3, Relationships: 6" } },
      80,
      "Entities: 3, Relationships: 6",
    ],
    [
      "the page is appended",
      {
        status: "colpali_processing",
        task_data: { progress: 30, message: "Processing page 3/10", current_page: 3, total_pages: 10 },
      },
      30,
      "Processing page 3/10 (Page 3/10)",
    ],
    [
      "completed sets 100 and keeps a message without graph",
      { status: "completed", task_data: { progress: 5, message: "All done" } },
      100,
      "All done",
    ],
    [
      "completed with graph in lower case",
      { status: "completed", task_data: { message: "graph updated" } },
      100,
      "Document processing completed successfully",
    ],
    [
      "summary_completed",
      { status: "summary_completed", task_data: {} },
      100,
      "Document processing completed successfully",
    ],
  ])("%s", (_name, update, progress, message) => {
    const state = feed([{ client_id: "c", ...update }, 1]);
    expect(state.records.c!).toMatchObject({ progress, message });
  });

  it("graphrag_completed is kept as completed with the done message", () => {
    const state = feed([{ client_id: "c", status: "graphrag_completed", task_data: { progress: 10 } }, 1]);
    expect(state.records.c!).toMatchObject({
      status: "completed",
      wsStatus: "completed",
      progress: 100,
      message: "Document processing completed successfully",
    });
    expect(state.records.c!.task_data).toMatchObject({ graphragStatus: "completed", graphragProgress: 100 });
  });

  it("sets the analysis and graph members from the kind of update", () => {
    const analysis = feed([
      { client_id: "c", status: "colpali_processing", task_data: { progress: 40, graphragStatus: "pending" } },
      1,
    ]);
    expect(analysis.records.c!.task_data).toMatchObject({
      colpaliStatus: "in_progress",
      colpaliProgress: 40,
      graphragStatus: "pending",
      graphragProgress: 0,
    });
    const graph = feed([
      { client_id: "c", status: "graphrag_processing", task_data: { progress: 90, colpaliProgress: 100 } },
      1,
    ]);
    expect(graph.records.c!.task_data).toMatchObject({
      colpaliProgress: 100,
      graphragStatus: "in_progress",
      graphragProgress: 90,
    });
    expect(graph.records.c!.task_data.colpaliStatus).toBeUndefined();
  });

  it("two documents are kept apart", () => {
    const state = feed(
      [{ client_id: "a", status: "processing", task_data: { progress: 20 } }, 1],
      [{ client_id: "b", status: "processing", task_data: { progress: 20 } }, 2],
      [{ client_id: "b", status: "failed", task_data: { message: "bad" } }, 3],
    );
    expect(state.records.a).toMatchObject({ status: "processing", progress: 20 });
    expect(state.records.b).toMatchObject({ status: "error", message: "bad" });
  });
});
