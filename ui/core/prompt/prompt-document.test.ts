import { getSchema, Node } from "@tiptap/core";
import StarterKit from "@tiptap/starter-kit";
import { Node as EngineNode } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { promptPlainText, promtFromDb, type PromptDocument } from "./prompt-document";

// The mention node as the prompt editor has it: inline, an atom, with `id` and `label`.
const Mention = Node.create({
  name: "mention",
  group: "inline",
  inline: true,
  atom: true,
  addAttributes: () => ({ id: { default: null }, label: { default: null } }),
});

const doc = (...content: unknown[]) => ({ type: "doc", content });
const p = (...content: unknown[]) => (content.length ? { type: "paragraph", content } : { type: "paragraph" });
const t = (text: string, mark?: "bold" | "italic") =>
  mark ? { type: "text", text, marks: [{ type: mark }] } : { type: "text", text };
const m = (id: string, label = id) => ({ type: "mention", attrs: { id, label } });
const h = (level: number, ...content: unknown[]) =>
  content.length ? { type: "heading", attrs: { level }, content } : { type: "heading", attrs: { level } };

describe("stored prompt to engine document", () => {
  it.each<[string, unknown, unknown]>([
    ["empty text", "", doc(p())],
    ["blank text", "  \n ", doc(p())],
    ["a plain sentence", "Scrivi una sintesi.", doc(p(t("Scrivi una sintesi.")))],
    ["text that is not JSON", "{non json", doc(p(t("{non json")))],
    ["a bare number, kept as its text", "42", doc(p(t("42")))],
    ["an engine document as text", JSON.stringify(doc(p(t("già")))), doc(p(t("già")))],
    [
      "a mention without label",
      '<p>Hello <span data-type="mention" data-id="x1"></span></p>',
      doc(p(t("Hello "), m("x1"))),
    ],
    [
      "a mention with label",
      '<p><span data-type="mention" data-id="x1" data-label="Clienti">@Clienti</span></p>',
      doc(p(m("x1", "Clienti"))),
    ],
    [
      "bold and italic",
      "<p><strong>a</strong> <b>b</b> <em>c</em> <i>d</i></p>",
      doc(p(t("a", "bold"), t(" "), t("b", "bold"), t(" "), t("c", "italic"), t(" "), t("d", "italic"))),
    ],
    [
      "nested marks keep the outer one",
      "<p><strong><em>x</em></strong><em><b>y</b></em></p>",
      doc(p(t("x", "bold"), t("y", "italic"))),
    ],
    ["h3 and h4 headings", "<h3>Titolo</h3><h4>Sotto</h4>", doc(h(3, t("Titolo")), h(4, t("Sotto")))],
    ["an empty h3, with no empty text item", "<h3></h3>", doc(h(3))],
    ["an empty p", "<p></p><p>x</p>", doc(p(), p(t("x")))],
    [
      "other elements as paragraphs, empty ones dropped",
      "<div>uno</div><ul><li>due</li></ul><div></div>",
      doc(p(t("uno")), p(t("due"))),
    ],
    ["an empty div", "<div></div>", doc(p())],
    ["text between elements is not kept", "prima<p>dentro</p>dopo", doc(p(t("dentro")))],
    ["text with no element at all", "a < b > c", doc(p(t("a < b > c")))],
    [
      "nothing runs or loads",
      '<img src="x" onerror="globalThis.ran=1"><script>globalThis.ran=1</script><p>ok</p>',
      doc(p(t("globalThis.ran=1")), p(t("ok"))),
    ],
  ])("%s", (_, stored, expected) => {
    expect(promtFromDb(stored)).toEqual(expected);
    expect((globalThis as { ran?: number }).ran).toBeUndefined();
  });

  it.each<[string, unknown[], unknown]>([
    [
      "paragraphs with text and mentions",
      [{ type: "paragraph", children: [{ text: "Usa " }, { type: "mention", value: "@@abc@@" }, { text: "" }] }],
      doc(p(t("Usa "), m("abc"))),
    ],
    [
      "other block types dropped",
      [
        { type: "heading", children: [{ text: "x" }] },
        { type: "paragraph", children: [] },
      ],
      doc(p()),
    ],
    ["an empty list", [], doc(p())],
  ])("older list form: %s", (_, list, expected) => {
    expect(promtFromDb(JSON.stringify(list))).toEqual(expected);
  });

  it("returns a value that is not text unchanged", () => {
    const value = doc(p(t("x")));
    expect(promtFromDb(value)).toBe(value);
  });

  it("gives documents the editing engine accepts as they are", () => {
    const schema = getSchema([StarterKit, Mention]);
    for (const stored of [
      "<h3></h3><p></p>",
      '<p>a <span data-type="mention" data-id="q"></span></p>',
      "[]",
      "",
      "x",
    ]) {
      const converted: PromptDocument = promtFromDb(stored);
      const node = EngineNode.fromJSON(schema, converted);
      node.check();
      expect(node.toJSON()).toEqual(converted);
    }
  });
});

describe("stored description to plain text", () => {
  it.each<[string, unknown, string]>([
    ["text as it is", "Una descrizione <b>qualsiasi</b>", "Una descrizione <b>qualsiasi</b>"],
    [
      "the older list flattened depth first",
      [{ children: [{ text: "Uno " }, { children: [{ text: "due" }] }] }, { text: " tre" }],
      "Uno due tre",
    ],
    ["a number", 7, "7"],
    ["null", null, "null"],
    ["an object", { a: 1 }, '{"a":1}'],
  ])("%s", (_, stored, text) => {
    expect(promptPlainText(stored)).toBe(text);
  });
});
