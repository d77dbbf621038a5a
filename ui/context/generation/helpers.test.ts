import { describe, expect, it } from "vitest";
import {
  ArrayToMap,
  ArrayToMapFile,
  explanationText,
  fileState,
  initialName,
  mapToArray,
  orderedSections,
  percentage,
  readTaskUpdate,
  storageName,
} from "./helpers";

describe("snapshot lists and maps", () => {
  it("turns a map into a list keyed by id and back", () => {
    const answers = { q1: "Acme", q2: "" };
    const list = mapToArray(answers, "response");
    expect(list).toEqual([
      { id: "q1", response: "Acme" },
      { id: "q2", response: "" },
    ]);
    expect(ArrayToMap<string>(list, "response")).toEqual(answers);
    expect(ArrayToMap<boolean>(mapToArray({ k1: true, k2: false }, "checked"), "checked")).toEqual({
      k1: true,
      k2: false,
    });
  });

  it.each([
    ["none", undefined, {}],
    ["not a list", { id: "x", response: "y" }, {}],
    ["items without id or field are skipped", [{ response: "a" }, { id: "", response: "b" }, { id: "c" }, null], {}],
    [
      "a later item with the same id wins",
      [
        { id: "q", response: "old" },
        { id: "q", response: "new" },
      ],
      { q: "new" },
    ],
  ])("ArrayToMap: %s", (_name, list, expected) => {
    expect(ArrayToMap(list, "response")).toEqual(expected);
  });

  it("maps the snapshot's documents by slot, none loading", () => {
    expect(
      ArrayToMapFile([
        { id: "r1", fileRef: "slot-a", fileId: "f1", vectorId: "v1", file: { name: "gara.pdf", status: "DONE" } },
        { id: "r2", fileRef: "", fileId: "f2", vectorId: "v2", file: { name: "lost.pdf" } },
        { id: "r3", fileRef: "slot-b", fileId: "f3", vectorId: "v3", file: null },
      ]),
    ).toEqual({
      "slot-a": { name: "gara.pdf", vectorId: "v1", loading: false },
      "slot-b": { name: "", vectorId: "v3", loading: false },
    });
    expect(ArrayToMapFile(undefined)).toEqual({});
  });
});

describe("file status", () => {
  it.each([
    [undefined, "progress"],
    [null, "progress"],
    ["", "progress"],
    ["DONE", "complete"],
    ["complete", "complete"],
    ["ERROR", "failed"],
    ["error", "failed"],
    ["loading", "progress"],
    ["processing", "progress"],
    ["done", "progress"],
  ])("%s counts as %s", (status, expected) => {
    expect(fileState(status)).toBe(expected);
  });
});

describe("percentage", () => {
  it.each([
    [1, 3, 33],
    [2, 3, 67],
    [3, 3, 100],
    [0, 4, 0],
    [5, 4, 100],
    [1, 0, null],
    [undefined, 3, null],
    [2, undefined, null],
    [Number.NaN, 3, null],
  ])("%s of %s is %s", (current, total, expected) => {
    expect(percentage(current, total)).toBe(expected);
  });
});

describe("slot explanation", () => {
  it.each([
    ["a text as is", "Carica il capitolato", "Carica il capitolato"],
    [
      "rich-text leaves joined",
      [{ type: "p", children: [{ text: "Carica " }, { text: "il capitolato", bold: true }] }],
      "Carica il capitolato",
    ],
    [
      "nested content nodes",
      [{ type: "paragraph", content: [{ type: "text", text: "Uno" }] }, { children: [{ text: " due" }] }],
      "Uno due",
    ],
    ["nothing", undefined, ""],
    ["an object that is not a list", { text: "x" }, ""],
  ])("%s", (_name, desc, expected) => {
    expect(explanationText(desc)).toBe(expected);
  });
});

describe("sections and the document name", () => {
  const sections = [
    { id: "c2", top: false, time: 300, name: "Due" },
    { id: "c1", top: false, time: "1970-01-01T00:00:00.100Z", name: "Uno" },
    { id: "g", top: true, time: 999, name: "Offer" },
    { id: "c0", top: false, name: "Senza tempo" },
  ];

  it("puts the guidelines first, then content by time", () => {
    expect(orderedSections(sections).map((s) => s.id)).toEqual(["g", "c0", "c1", "c2"]);
  });

  it.each([
    ["a named snapshot keeps its name", "Offerta Acme", "Offerta Acme"],
    ["a new snapshot is named after the guidelines", null, "New Offer"],
    ["an empty name counts as none", "", "New Offer"],
  ])("%s", (_name, snapshotName, expected) => {
    expect(initialName(snapshotName, sections)).toBe(expected);
  });
});

describe("task updates", () => {
  const update = { task_id: "t1", status: "completed", task_data: { editorId: "e1" } };
  it.each([
    ["JSON text", JSON.stringify(update), update],
    ["an object", update, update],
    ["unparseable text", "{not json", null],
    ["a list", [update], null],
    ["nothing", null, null],
  ])("reads %s", (_name, payload, expected) => {
    expect(readTaskUpdate(payload)).toEqual(expected);
  });
});

describe("stored document names", () => {
  it.each([
    ["gara.pdf", "v1-f1-gara.pdf"],
    ["../../secrets.pdf", "v1-f1-____secrets.pdf"],
    ["a/b\\c.pdf", "v1-f1-a_b_c.pdf"],
    ["..", "v1-f1-_"],
    ["", "v1-f1-file"],
    ["line\nbreak.pdf", "v1-f1-line_break.pdf"],
  ])("%j is stored as %j", (name, expected) => {
    const stored = storageName("v1", "f1", name);
    expect(stored).toBe(expected);
    expect(stored).not.toContain("/");
    expect(stored.split(/[\\/]/)).not.toContain("..");
  });
});
