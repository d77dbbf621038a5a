import { describe, expect, it } from "vitest";
import { initialPromptDocument } from "./prompt-value";
import {
  contentNumbers,
  maxCharactersFrom,
  mentionOffers,
  orderSections,
  sectionHasContent,
  type Section,
  type SectionField,
} from "./sections";
import { sectionsFrom } from "./PageDocTemplate";

const stored = (id: string, top: boolean, time: unknown) => ({ id, top, time, name: id });

describe("the order of a template's sections", () => {
  it.each([
    {
      case: "guidelines first, then by time",
      list: [stored("b", false, 20), stored("g", true, new Date(50)), stored("a", false, 10)],
      order: ["g", "a", "b"],
    },
    {
      case: "a missing time counts as 0",
      list: [stored("b", false, 5), stored("a", false, undefined)],
      order: ["a", "b"],
    },
    {
      case: "dates, ISO texts and milliseconds compare as times",
      list: [
        stored("late", false, "2026-01-02T00:00:00.000Z"),
        stored("early", false, new Date("2026-01-01T00:00:00.000Z")),
        stored("ms", false, Date.parse("2026-01-01T12:00:00.000Z")),
      ],
      order: ["early", "ms", "late"],
    },
    {
      case: "equal times keep the stored order",
      list: [stored("x", false, 1), stored("y", false, 1)],
      order: ["x", "y"],
    },
  ])("$case", ({ list, order }) => {
    expect(orderSections(list, "t1").map((s) => s.id)).toEqual(order);
  });
});

describe("numbering of content sections", () => {
  const list = orderSections(
    [stored("g", true, 0), stored("s1", false, 1), stored("s2", false, 2), stored("s3", false, 3)],
    "t1",
  );
  it.each([
    { case: "all three", removed: null, numbers: { s1: 1, s2: 2, s3: 3 } },
    { case: "the second deleted: the third becomes Section 2", removed: "s2", numbers: { s1: 1, s3: 2 } },
    { case: "the first deleted", removed: "s1", numbers: { s2: 1, s3: 2 } },
  ])("$case", ({ removed, numbers }) => {
    const shown = list.filter((s) => s.id !== removed);
    expect(Object.fromEntries(contentNumbers(shown))).toEqual(numbers);
  });
});

describe("what @ offers in a prompt", () => {
  const field = (id: string, name: string, time = 0): SectionField => ({
    id,
    name,
    time: new Date(time).toISOString(),
  });
  const own = [field("o2", "Budget previsto?", 2), field("o1", "Nome del cliente?", 1), field("o3", "  ")];
  const guidelines = [field("g1", "Data di consegna?"), field("o1", "Nome del cliente?"), field("g2", "")];
  it.each([
    {
      case: "own questions first (by time), then the guidelines' not already offered; empty ones never",
      query: "",
      ids: ["o1", "o2", "g1"],
    },
    { case: "filtered by the text after @, ignoring case", query: "CLIENTE", ids: ["o1"] },
    { case: "a guidelines question matches too", query: "consegna", ids: ["g1"] },
    { case: "nothing matches", query: "zzz", ids: [] },
  ])("$case", ({ query, ids }) => {
    expect(mentionOffers(own, guidelines, query).map((o) => o.id)).toEqual(ids);
  });
});

describe("the prompt editor's initial value", () => {
  const doc = { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Ciao" }] }] };
  const mention = {
    type: "doc",
    content: [
      { type: "heading", attrs: { level: 3 }, content: [{ type: "text", text: "Titolo" }] },
      { type: "paragraph", content: [{ type: "mention", attrs: { id: "f1", label: "Cliente?" } }] },
    ],
  };
  it.each([
    { case: "a doc object as is", value: doc, expected: doc },
    { case: "JSON text of a doc", value: JSON.stringify(mention), expected: mention },
    {
      case: "JSON text of a list becomes an empty document",
      value: "[1,2]",
      expected: { type: "doc", content: [{ type: "paragraph" }] },
    },
    {
      case: "text that is not JSON becomes one paragraph holding it",
      value: "Scrivi una introduzione",
      expected: {
        type: "doc",
        content: [{ type: "paragraph", content: [{ type: "text", text: "Scrivi una introduzione" }] }],
      },
    },
    {
      case: "JSON that is not a node is kept as its text",
      value: "42",
      expected: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "42" }] }] },
    },
    {
      case: "blocks the editor does not hold keep their text: a list item becomes a paragraph, a level-1 heading level 3",
      value: JSON.stringify({
        type: "doc",
        content: [
          { type: "heading", attrs: { level: 1 }, content: [{ type: "text", text: "H" }] },
          {
            type: "bulletList",
            content: [
              { type: "listItem", content: [{ type: "paragraph", content: [{ type: "text", text: "voce" }] }] },
            ],
          },
        ],
      }),
      expected: {
        type: "doc",
        content: [
          { type: "heading", attrs: { level: 3 }, content: [{ type: "text", text: "H" }] },
          { type: "paragraph", content: [{ type: "text", text: "voce" }] },
        ],
      },
    },
  ])("$case", ({ value, expected }) => {
    expect(initialPromptDocument(value)).toEqual(expected);
  });

  it("older stored prompts open with their text: HTML and the list form are converted when the template loads", () => {
    const [html, legacy] = sectionsFrom({
      id: "t1",
      sectionGroups: [
        { id: "a", top: true, time: 0, prompt: "<p>Ciao <strong>mondo</strong></p>" },
        {
          id: "b",
          top: false,
          time: 1,
          prompt: JSON.stringify([{ type: "paragraph", children: [{ text: "vecchio" }] }]),
        },
      ],
    });
    expect(initialPromptDocument(html!.prompt)).toEqual({
      type: "doc",
      content: [
        {
          type: "paragraph",
          content: [
            { type: "text", text: "Ciao " },
            { type: "text", text: "mondo", marks: [{ type: "bold" }] },
          ],
        },
      ],
    });
    expect(initialPromptDocument(legacy!.prompt)).toEqual({
      type: "doc",
      content: [{ type: "paragraph", content: [{ type: "text", text: "vecchio" }] }],
    });
  });
});

describe("Maximum Characters", () => {
  it.each([
    { typed: "1500", previous: 1000, stored: 1500 },
    { typed: "", previous: 1200, stored: 1200 },
    { typed: "abc", previous: 1200, stored: 1200 },
    { typed: "5", previous: 1000, stored: 100 },
    { typed: "250000", previous: 1000, stored: 10000 },
    { typed: "-40", previous: 1000, stored: 100 },
    { typed: "1234.6", previous: 1000, stored: 1235 },
    { typed: "1e9", previous: 800, stored: 800 },
  ])("typed $typed (was $previous) is stored as $stored", ({ typed, previous, stored }) => {
    expect(maxCharactersFrom(typed, previous)).toBe(stored);
  });

  it("a stored NaN or out-of-range length opens as a valid one", () => {
    const [a, b] = orderSections(
      [
        { id: "a", top: true, maxCaracter: Number.NaN },
        { id: "b", top: false, time: 1, maxCaracter: 99_999 },
      ],
      "t1",
    );
    expect([a!.maxCaracter, b!.maxCaracter]).toEqual([1000, 10000]);
  });
});

describe("deleting a section asks first only when something would be lost", () => {
  const blank: Section = orderSections([{ id: "s", top: false, time: 1 }], "t1")[0]!;
  it.each([
    { case: "an empty section", section: blank, asks: false },
    { case: "a title", section: { ...blank, name: "Intro" }, asks: true },
    {
      case: "an empty prompt document",
      section: { ...blank, prompt: JSON.stringify(initialPromptDocument("")) },
      asks: false,
    },
    {
      case: "a prompt with text",
      section: { ...blank, prompt: JSON.stringify(initialPromptDocument("x")) },
      asks: true,
    },
    {
      case: "a question",
      section: { ...blank, integration: [{ id: "f", time: "", name: "Chi?" }] },
      asks: true,
    },
    {
      case: "an empty key point",
      section: { ...blank, argumentation: [{ id: "k", time: "", name: "" }] },
      asks: false,
    },
  ])("$case", ({ section, asks }) => {
    expect(sectionHasContent(section)).toBe(asks);
  });
});
