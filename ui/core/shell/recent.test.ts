import { describe, expect, it, vi } from "vitest";
import { buildRecentEntries, type RecentSource } from "@/core/shell/recent";

const at = (minute: number) => new Date(Date.UTC(2025, 0, 1, 9, minute));

describe("buildRecentEntries", () => {
  // Five chats and three documents; d3 was edited after every chat.
  const chats: RecentSource[] = [
    { id: "c1", name: "Piano ferie", createdAt: at(1), updatedAt: at(10) },
    { id: "c2", name: "Budget", createdAt: at(2), updatedAt: at(20) },
    { id: "c3", name: "Fornitori", createdAt: at(3), updatedAt: at(30) },
    { id: "c4", name: "Riunione", createdAt: at(4), updatedAt: at(40) },
    { id: "c5", name: "Contratto", createdAt: at(5), updatedAt: at(50) },
  ];
  const documents: RecentSource[] = [
    { id: "d1", name: "Relazione", createdAt: at(6), updatedAt: at(15) },
    { id: "d2", name: "Verbale", createdAt: at(7), updatedAt: at(35) },
    { id: "d3", name: "Offerta", createdAt: at(8), updatedAt: at(59) },
  ];

  it("keeps the 6 most recent of chats and documents, mixed by time", () => {
    expect(buildRecentEntries(chats, documents).map((e) => e.id)).toEqual(["d3", "c5", "c4", "d2", "c3", "c2"]);
  });

  it("routes chats and documents and keeps their names", () => {
    const [doc, chat] = buildRecentEntries(chats, documents);
    expect(doc).toEqual({ id: "d3", type: "editor", url: "/inter/editor/d3", name: "Offerta" });
    expect(chat).toEqual({ id: "c5", type: "chat", url: "/inter/chat/c5", name: "Contratto" });
  });

  it("sorts an entry without updatedAt (or with a zero one) by its createdAt", () => {
    const entries = buildRecentEntries(
      [
        { id: "old", createdAt: at(1), updatedAt: at(5) },
        { id: "fresh", createdAt: at(30) },
        { id: "zero", createdAt: at(20), updatedAt: 0 },
        { id: "epoch", createdAt: "2025-01-01T09:10:00.000Z", updatedAt: new Date(0) },
      ],
      [],
    );
    expect(entries.map((e) => e.id)).toEqual(["fresh", "zero", "epoch", "old"]);
  });

  it.each([
    ["both missing", undefined, null, []],
    ["only documents", null, [{ id: "d", name: "Doc", createdAt: at(1) }], ["d"]],
  ])("treats a list still loading as empty (%s)", (_, c, d, ids) => {
    expect(buildRecentEntries(c, d).map((e) => e.id)).toEqual(ids);
  });

  it("names an unnamed chat or document", () => {
    const entries = buildRecentEntries([{ id: "c", name: null, createdAt: at(2) }], [{ id: "d", createdAt: at(1) }]);
    expect(entries.map((e) => e.name)).toEqual(["Nuova chat", "Documento senza titolo"]);
  });

  it.each([
    ["not a list", { chats: "oops" }, []],
    ["a null item", [null, { id: "c", name: "Budget", createdAt: at(1) }], ["c"]],
    [
      "an item without id",
      [
        { name: "Senza id", createdAt: at(2) },
        { id: "c", createdAt: at(1) },
      ],
      ["c"],
    ],
    [
      "an item whose name is not text",
      [
        { id: "x", name: { it: "Budget" }, createdAt: at(2) },
        { id: "c", createdAt: at(1) },
      ],
      ["c"],
    ],
    ["an item that is a text", ["c1", { id: "c", createdAt: at(1) }], ["c"]],
  ])("leaves out what it cannot read: %s", (_case, chats, ids) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const documents = [{ id: "d", name: "Doc", createdAt: at(0) }];
    expect(buildRecentEntries(chats, documents).map((e) => e.id)).toEqual([...ids, "d"]);
    expect(buildRecentEntries(chats, documents).map((e) => e.id)).toEqual([...ids, "d"]);
    // Said once per list and page, not on every render.
    expect(warn.mock.calls.length).toBeLessThanOrEqual(1);
    warn.mockRestore();
  });
});
