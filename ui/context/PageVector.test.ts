import { describe, expect, it } from "vitest";
import { refetchesFor } from "./PageVector";

const C = "c1";
const update = (status: string, fields: Record<string, unknown> = {}, data: Record<string, unknown> = {}) => ({
  status,
  client_id: "u1",
  ...fields,
  task_data: { collection_id: C, ...data },
});

describe("what a run of task updates reads again", () => {
  it.each<[string, unknown[], { listing: boolean; graph: boolean }]>([
    ["nothing settled", [update("colpali_processing"), update("processing")], { listing: false, graph: false }],
    ["search done", [update("colpali_completed")], { listing: true, graph: false }],
    ["DONE", [update("DONE")], { listing: true, graph: false }],
    ["graph done", [update("graphrag_completed")], { listing: true, graph: true }],
    ["summary done", [update("summary_completed")], { listing: true, graph: true }],
    ["a failure turns the badges red", [update("failed")], { listing: true, graph: false }],
    [
      "client id only inside task_data",
      [update("completed", { client_id: undefined }, { client_id: "u1" })],
      { listing: true, graph: false },
    ],
    ["no client id at all", [update("completed", { client_id: undefined })], { listing: false, graph: false }],
    [
      "another collection",
      [update("completed", {}, { collection_id: "c2", collection: "c2" })],
      { listing: false, graph: false },
    ],
    [
      "named by `collection` only",
      [update("completed", {}, { collection_id: undefined, collection: C })],
      { listing: true, graph: false },
    ],
    ["JSON text", [JSON.stringify(update("graphrag_completed"))], { listing: true, graph: true }],
    [
      "one settled among many",
      [update("processing"), "not json", update("colpali_completed")],
      { listing: true, graph: false },
    ],
  ])("%s", (_, updates, expected) => {
    expect(refetchesFor(updates, C)).toEqual(expected);
  });
});
