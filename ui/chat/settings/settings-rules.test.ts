import { describe, expect, it, vi } from "vitest";
import type { SetChatInput } from "@/core/api/procedures/chat";
import {
  collectionLabel,
  filterCollections,
  newCollectionInput,
  sameForm,
  saveChatSettings,
  seedForm,
  settingsInput,
} from "./settings-rules";

const collections = [
  { id: "65a1f0c2e4b0a1b2c3d4e5f6", name: "Contratti 2024", desc: "Accordi con i fornitori" },
  { id: "65a1f0c2e4b0a1b2c3d4e5f7", name: "Manuali", desc: null },
  { id: "65a1f0c2e4b0a1b2c3d4e5f8", name: null, desc: "Verbali delle RIUNIONI" },
];

describe("the collection filter", () => {
  it.each([
    ["", ["…f6", "…f7", "…f8"]],
    ["contratti", ["…f6"]],
    ["MANUALI", ["…f7"]],
    ["riunioni", ["…f8"]],
    ["fornitori", ["…f6"]],
    ["e5f7", ["…f7"]],
    ["65a1f0c2", ["…f6", "…f7", "…f8"]],
    ["assente", []],
  ])("%j keeps %j (name, description or id, ignoring case)", (search, kept) => {
    expect(filterCollections(collections, search).map((c) => `…${c.id.slice(-2)}`)).toEqual(kept);
  });
});

describe("the new collection's label", () => {
  it.each([
    [new Date(2025, 0, 5, 15, 7), "Jan 5, 03:07 PM"],
    [new Date(2025, 11, 31, 0, 5), "Dec 31, 12:05 AM"],
    [new Date(2026, 6, 14, 12, 0), "Jul 14, 12:00 PM"],
    [new Date(2024, 1, 29, 9, 30), "Feb 29, 09:30 AM"],
  ])("%s reads %j", (now, label) => {
    expect(collectionLabel(now)).toBe(label);
  });

  it("names the collection sent to the box, with the fixed defaults", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(new Date(2025, 0, 5, 15, 7, 42));
      expect(newCollectionInput(new Date())).toEqual({
        name: "New Folder Jan 5, 03:07 PM",
        desc: "A folder to store and search your documents",
        strategy: "DOCUMENT",
        resume: "NONE",
        embedding: "V3B",
        sst: true,
        intent: false,
      });
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the form against the record", () => {
  it.each([
    [null, { name: "New Chat", selection: [], personality: "" }],
    [{ id: "c1" }, { name: "New Chat", selection: [], personality: "" }],
    [
      { id: "c1", name: "Viaggio", vectorId: ["v1", "v2", "v1"], personality: "Rispondi in rima." },
      { name: "Viaggio", selection: ["v1", "v2"], personality: "Rispondi in rima." },
    ],
    [
      { id: "c1", name: "", vectorId: null, personality: null },
      { name: "", selection: [], personality: "" },
    ],
  ])("%j seeds %j", (record, form) => {
    expect(seedForm(record)).toEqual(form);
  });

  it("counts a reordered selection as no edit, and any other change as one", () => {
    const base = { name: "A", selection: ["v1", "v2"], personality: "p" };
    expect(sameForm(base, { ...base, selection: ["v2", "v1"] })).toBe(true);
    expect(sameForm(base, { ...base, selection: ["v1"] })).toBe(false);
    expect(sameForm(base, { ...base, selection: ["v1", "v3"] })).toBe(false);
    expect(sameForm(base, { ...base, name: "B" })).toBe(false);
    expect(sameForm(base, { ...base, personality: "" })).toBe(false);
  });

  it("sends the record's color and model back unchanged, and no model when it has none", () => {
    const form = { name: "N", selection: ["v1"], personality: "P" };
    expect(settingsInput("c1", form, { id: "c1", color: 7, modelId: "m1" })).toEqual({
      name: "N",
      color: 7,
      modelId: "m1",
      chatId: "c1",
      vectorId: ["v1"],
      personality: "P",
    });
    expect(settingsInput("c1", form, null)).toEqual({
      name: "N",
      color: 0,
      chatId: "c1",
      vectorId: ["v1"],
      personality: "P",
    });
  });
});

describe("the save path", () => {
  const exists = Object.assign(new Error("Unique constraint failed on the fields: (`id`)"), {
    data: { code: "INTERNAL_SERVER_ERROR" },
  });
  const otherServerError = Object.assign(new Error("Database offline"), { data: { code: "INTERNAL_SERVER_ERROR" } });
  const sameTextOtherCode = Object.assign(new Error("Unique constraint failed"), { data: { code: "BAD_REQUEST" } });
  const input: SetChatInput = { chatId: "c1", name: "N", color: 0, vectorId: [], personality: "" };

  it.each([
    ["a chat with record is updated", true, undefined, ["update"], undefined],
    ["a chat without record is created, then updated", false, undefined, ["create", "update"], undefined],
    ["a creation refused as existing goes on to the update", false, exists, ["create", "update"], undefined],
    ["another creation failure stops before the update", false, otherServerError, ["create"], "Database offline"],
    ["the wording alone does not count as existing", false, sameTextOtherCode, ["create"], "Unique constraint failed"],
  ])("%s", async (_case, recordExists, createFailure, calls, failure) => {
    const sent: string[] = [];
    const run = saveChatSettings(
      {
        create: async (value) => {
          sent.push("create");
          expect(value).toEqual({ id: "c1" });
          if (createFailure) throw createFailure;
        },
        update: async (value) => {
          sent.push("update");
          expect(value).toBe(input);
        },
      },
      recordExists,
      input,
    );
    if (failure) await expect(run).rejects.toThrow(failure);
    else await expect(run).resolves.toBeUndefined();
    expect(sent).toEqual(calls);
  });

  it("rejects with the update's failure", async () => {
    const refused = new Error("No chat c1");
    await expect(
      saveChatSettings({ create: async () => undefined, update: () => Promise.reject(refused) }, true, input),
    ).rejects.toBe(refused);
  });
});
