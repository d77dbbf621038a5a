import { describe, expect, it } from "vitest";
import type { Interaction } from "@/core/api/procedures/records";
import { interactionPath, matchesSearch, splitSections } from "./interactions";

const entry = (id: string, name: string | null | undefined, loved = false, type = "chat"): Interaction => ({
  id,
  name,
  type,
  loved,
});

describe("matching by name", () => {
  it.each([
    ["Piano di viaggio", "", true],
    ["Piano di viaggio", "VIAGGIO", true],
    ["Piano di viaggio", "piano di", true],
    ["Piano di viaggio", "treno", false],
    ["", "", true],
    [null, "", true],
    [undefined, "", true],
    ["", "a", false],
    [null, "a", false],
    [undefined, " ", false],
  ])("%j with search %j matches: %s", (name, search, expected) => {
    expect(matchesSearch(name, search)).toBe(expected);
  });
});

describe("the two sections", () => {
  const list = [
    entry("a", "Ricetta lasagne", true),
    entry("b", "Lettera al comune", false, "editor"),
    entry("c", "", false),
    entry("d", "Ricette estive", false),
    entry("e", null, true, "editor"),
  ];
  const ids = (xs: Interaction[]) => xs.map((x) => x.id);

  it.each([
    // search, favourites, others
    ["", ["a", "e"], ["b", "c", "d"]],
    ["ricett", ["a"], ["d"]],
    ["lasagne", ["a"], []],
    ["lettera", [], ["b"]],
    ["nulla", [], []],
  ])("search %j: favourites %j, others %j, in the order received", (search, favourites, others) => {
    const sections = splitSections(list, search);
    expect(ids(sections.favourites)).toEqual(favourites);
    expect(ids(sections.others)).toEqual(others);
  });

  it("counts follow the shown entries, and an empty list gives two empty sections", () => {
    expect(splitSections(list, "").favourites).toHaveLength(2);
    expect(splitSections([], "")).toEqual({ favourites: [], others: [] });
  });
});

describe("where a card leads", () => {
  it.each([
    [{ id: "c1", type: "chat", link: "/inter/chat/c1" }, "/inter/chat/c1"],
    [{ id: "e1", type: "editor", link: "/inter/editor/e1" }, "/inter/editor/e1"],
    [{ id: "c1", type: "chat", link: "//evil.example/x" }, "/inter/chat/c1"],
    [{ id: "c1", type: "chat", link: "/\\evil.example" }, "/inter/chat/c1"],
    [{ id: "c1", type: "chat", link: "javascript:alert(1)" }, "/inter/chat/c1"],
    [{ id: "c1", type: "chat", link: "https://evil.example/" }, "/inter/chat/c1"],
    [{ id: "c1", type: "chat", link: "inter/chat/c1" }, "/inter/chat/c1"],
    [{ id: "c1", type: "chat", link: "/\t/evil.example" }, "/inter/chat/c1"],
    [{ id: "e1", type: "editor", link: null }, "/inter/editor/e1"],
    [{ id: "e1", type: "document" }, "/inter/editor/e1"],
    [{ id: "c1", type: "chat", link: "" }, "/inter/chat/c1"],
    [{ id: "a/b", type: "chat" }, "/inter/chat/a%2Fb"],
  ])("%j opens %s", (input, expected) => {
    expect(interactionPath(input)).toBe(expected);
  });
});
