import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BoxAddressProvider } from "@/core/box/BoxAddressContext";
import { Markdown } from "./Markdown";

/** Every text handed to the Markdown processor, in order. */
const parsed = vi.hoisted(() => [] as string[]);

vi.mock("react-markdown", async (importOriginal) => {
  const actual = await importOriginal<typeof import("react-markdown")>();
  const Counted = (props: Parameters<typeof actual.default>[0]) => {
    parsed.push(props.children ?? "");
    return actual.default(props);
  };
  return { ...actual, default: Counted };
});

afterEach(() => {
  parsed.length = 0;
});

function inBox(node: ReactNode) {
  return (
    <BoxAddressProvider value={{ boxAddress: "http://10.0.0.7:3001", setBoxAddress: () => undefined }}>
      {node}
    </BoxAddressProvider>
  );
}

/** Streams the text in, a line at a time, then marks it finished; returns the view. */
function streamIn(text: string) {
  const lines = text.split("\n");
  const view = render(inBox(<Markdown streaming>{lines[0]!}</Markdown>));
  for (let i = 2; i <= lines.length; i++) {
    view.rerender(inBox(<Markdown streaming>{lines.slice(0, i).join("\n")}</Markdown>));
  }
  return view;
}

/** The view's HTML without the line breaks between blocks, which the flex container does not show. */
const shown = (container: HTMLElement) => container.innerHTML.replace(/>\n+</g, "><");

const SAMPLES: [string, string[]][] = [
  ["a table after a paragraph", ["Ecco i dati:", "", "| a | b |", "|:--|--:|", "| 1 | 2 |", "| 3 | 4 |", "", "Fine."]],
  ["a task list", ["Da fare:", "", "- [x] fatto", "- [ ] da fare", "", "  ancora", "", "Poi."]],
  ["strikethrough", ["Prima ~~vecchio~~ nuovo.", "", "~uno~ e ~~due~~", "", "Fine"]],
  ["autolinks", ["Vedi www.example.com e https://example.com/a?b=1.", "", "Scrivi a chi@example.com", "", "ok"]],
  [
    "footnotes",
    ["Testo con nota[^1] e altra[^n].", "", "Altro paragrafo.", "", "[^1]: La nota.", "", "[^n]: Seconda."],
  ],
  ["reference links", ["Vedi [il sito][s].", "", "Dopo.", "", "[s]: https://example.com"]],
  [
    "fenced code with blank lines",
    ["Codice:", "", "```ts", "const a = 1;", "", "const b = 2;", "```", "", "~~~", "x", "", "y", "~~~", "", "Fine."],
  ],
  ["indented code", ["Paragrafo.", "", "    codice", "", "    ancora", "", "Fine."]],
  ["a loose ordered list", ["1. uno", "", "2. due", "", "   continua", "", "3) tre", "", "Fine."]],
  [
    "a code block in a list item, its body at the margin",
    [
      "1. Installa:",
      "   ```bash",
      "npm install",
      "   ```",
      "",
      "Poi avvia:",
      "",
      "```",
      "npm start",
      "```",
      "",
      "Fine.",
    ],
  ],
  ["backticks on one line are not a fence", ["``` `a` ```", "", "Testo.", "```", "", "Dentro?", "", "Fine."]],
  ["a block quote and a heading", ["> citazione", "", "> altra", "", "## Titolo", "", "Testo"]],
];

describe("a streamed text once finished", () => {
  it("is not parsed again and keeps its rendered blocks", () => {
    const text = ["# Titolo", "", "Primo paragrafo.", "", "| a | b |", "|---|---|", "| 1 | 2 |", "", "Ultimo."].join(
      "\n",
    );
    const view = streamIn(text);
    const blocks = [...view.container.querySelector('[data-slot="markdown"]')!.children];
    expect(blocks.map((b) => b.tagName)).toEqual(["H1", "P", "DIV", "P"]);
    parsed.length = 0;

    view.rerender(inBox(<Markdown>{text}</Markdown>));
    expect(parsed).toEqual([]);
    const after = [...view.container.querySelector('[data-slot="markdown"]')!.children];
    expect(after).toHaveLength(blocks.length);
    after.forEach((block, i) => expect(block).toBe(blocks[i]));
  });

  it("while streaming, parses again only the block that changed", () => {
    const view = streamIn(["Primo.", "", "Secondo."].join("\n"));
    parsed.length = 0;
    view.rerender(inBox(<Markdown streaming>{["Primo.", "", "Secondo, più lungo."].join("\n")}</Markdown>));
    expect(parsed).toEqual(["Secondo, più lungo."]);
  });

  it.each(SAMPLES)("shows %s exactly as the stored message does", (_case, lines) => {
    const text = lines.join("\n");
    const streamed = streamIn(text);
    streamed.rerender(inBox(<Markdown>{text}</Markdown>));
    const stored = render(inBox(<Markdown>{text}</Markdown>));
    expect(shown(streamed.container)).toBe(shown(stored.container));
    // The same text read whole twice gives the same view: the extensions made once hold no state.
    const again = render(inBox(<Markdown>{text}</Markdown>));
    expect(shown(again.container)).toBe(shown(stored.container));
  });
});
