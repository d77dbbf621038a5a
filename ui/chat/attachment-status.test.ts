import { describe, expect, it } from "vitest";
import { applyTaskUpdate, emptyStatusStore, type StatusStoreState } from "@/core/realtime/attachment-status";
import { attachmentCaption, recordHoldsSending, tileStatus } from "./attachment-status";
import { effectiveTileStatus, isGraphPhase, tileColour } from "./PreviewAttachment";

function feed(...steps: [unknown, number][]): StatusStoreState {
  return steps.reduce((state, [payload, at]) => applyTaskUpdate(state, payload, at), emptyStatusStore);
}

describe("tiles and send holding", () => {
  const record = (update: Record<string, unknown>) => feed([{ client_id: "c", ...update }, 1]).records.c;

  it.each([
    ["no record: the tracker's status", false, undefined, "graph_processing", "graph_processing"],
    ["no record, no tracker: completed", true, undefined, undefined, "completed"],
    ["processing record", true, { status: "processing", task_data: {} }, undefined, "processing"],
    [
      "chat colpali_completed is still processing",
      true,
      { status: "colpali_completed", task_data: {} },
      undefined,
      "processing",
    ],
    ["completed with 'completed' message", true, { status: "completed", task_data: {} }, undefined, "completed"],
    ["error record", true, { status: "failed", task_data: {} }, "processing", "error"],
  ])("tile: %s", (_name, hasClient, update, tracker, expected) => {
    expect(tileStatus(hasClient, update ? record(update) : undefined, tracker)).toBe(expected);
  });

  it.each([
    ["no record", undefined, false],
    ["processing", { status: "processing", task_data: {} }, true],
    ["colpali_completed (chat)", { status: "colpali_completed", task_data: {} }, true],
    ["completed", { status: "completed", task_data: {} }, false],
    ["failed", { status: "failed", task_data: {} }, true],
    [
      "pending with both stored statuses completed",
      { status: "pending", task_data: { colpaliStatus: "completed", graphragStatus: "completed" } },
      false,
    ],
    [
      "pending with progress at 100 but one status missing",
      { status: "pending", task_data: { colpaliProgress: 100, graphragProgress: 100 } },
      false,
    ],
    ["pending without progress", { status: "pending", task_data: {} }, true],
  ])("sending with %s: held %s", (_name, update, held) => {
    expect(recordHoldsSending(update ? record(update) : undefined)).toBe(held);
  });

  it.each([
    ["reports/q1.final.pdf", false, "q1"],
    ["notes.txt", false, "notes"],
    [".env", false, ".env"],
    ["a/b/", false, "a/b/"],
    ["Document: Piano.pdf", true, "Piano.pdf"],
    [undefined, false, ""],
  ])("caption of %s", (name, vector, caption) => {
    expect(attachmentCaption(name, vector)).toBe(caption);
  });

  it.each([
    ["application/pdf", "processing", undefined, "Building knowledge graph...", "processing", true, "purple"],
    ["application/pdf", "processing", undefined, "Processing page 2/4", "processing", false, "blue"],
    ["application/pdf", "pending", undefined, "", "processing", false, "blue"],
    ["application/pdf", "processing", "summary_completed", "", "completed", false, "green"],
    ["application/pdf", "error", undefined, "bad", "error", false, "red"],
    ["image/png", "completed", undefined, "", "completed", false, "green"],
    ["application/x-vector-context", "completed", undefined, "", "completed", false, "purple"],
    ["", "uploading", undefined, "", "uploading", false, "amber"],
  ])("tile of %s given %s", (type, status, ws, message, effective, graph, colour) => {
    const e = effectiveTileStatus(type, status, ws, message);
    expect(e).toBe(effective);
    expect(isGraphPhase(e, ws, message)).toBe(graph);
    expect(tileColour(e, type.includes("vector"), graph, false)).toBe(colour);
  });
});
