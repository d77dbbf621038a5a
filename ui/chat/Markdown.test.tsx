import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { BoxAddressProvider } from "@/core/box/BoxAddressContext";
import { defaultBoxAddress } from "@/core/config";
import { PureMessages } from "./Messages";
import { Markdown } from "./Markdown";
import { toolViews, type ToolViewProps } from "./ToolInvocationView";
import type { Message } from "./message";

const BOX = "http://10.0.0.7:3001";

function inBox(node: React.ReactNode) {
  return <BoxAddressProvider value={{ boxAddress: BOX, setBoxAddress: () => undefined }}>{node}</BoxAddressProvider>;
}

describe("the Markdown view", () => {
  it("renders GFM, shows raw HTML as text and checks every link", () => {
    const text = [
      "- uno",
      "- due",
      "",
      "1. primo",
      "2. secondo",
      "",
      "| a | b |",
      "|---|---|",
      "| 1 | ~~2~~ |",
      "",
      "- [x] fatto",
      "",
      '<img src=x onerror="alert(1)"><b>grassetto</b>',
      "",
      "[script](javascript:alert(1)) [box](" + defaultBoxAddress + "/files/a.pdf) [file](httpfile://srv/a.pdf)",
      "",
      "![pic](data:image/svg+xml;base64,PHN2Zz4=) https://example.com/auto",
      "",
      "```python",
      "print('x')",
      "```",
    ].join("\n");
    const { container } = render(inBox(<Markdown>{text}</Markdown>));
    expect([...container.querySelectorAll("ul > li")].map((li) => li.textContent)).toEqual(["uno", "due", " fatto"]);
    expect([...container.querySelectorAll("ol > li")].map((li) => li.textContent)).toEqual(["primo", "secondo"]);
    expect(container.querySelector("table del")?.textContent).toBe("2");
    expect(container.querySelector('input[type="checkbox"]')).not.toBeNull();
    // No element came from the raw HTML; its text is shown.
    expect(container.querySelector("b")).toBeNull();
    expect(container.querySelector('img[src="x"]')).toBeNull();
    expect(container.textContent).toContain('<img src=x onerror="alert(1)"><b>grassetto</b>');

    const links = Object.fromEntries(
      [...container.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")]),
    );
    expect(links).toEqual({
      script: null,
      box: `${BOX}/files/a.pdf`,
      file: "http://srv/a.pdf",
      "https://example.com/auto": "https://example.com/auto",
    });
    for (const a of container.querySelectorAll("a[href]")) {
      expect(a.getAttribute("target")).toBe("_blank");
      expect(a.getAttribute("rel")).toContain("noreferrer");
    }
    expect(container.querySelector('img[alt="pic"]')?.getAttribute("src")).toBeNull();
    expect(container.querySelector('[data-slot="code-block"]')?.textContent).toBe("print('x')\n");
  });
});

describe("a text still streaming in", () => {
  it("shows, block by block, what the finished text shows whole", () => {
    const text = [
      "# Titolo",
      "",
      "Primo paragrafo con **grassetto** e [link](https://example.com).",
      "",
      "1. uno",
      "",
      "2. due",
      "",
      "   continua il due",
      "",
      "- a",
      "- b",
      "",
      "```",
      "codice",
      "",
      "ancora codice",
      "```",
      "",
      "| x | y |",
      "|---|---|",
      "| 1 | 2 |",
      "",
      "Fine.",
    ].join("\n");
    // Line breaks between the blocks are text the flex container does not show.
    const html = (node: React.ReactNode) => render(inBox(node)).container.innerHTML.replace(/>\n+</g, "><");
    expect(html(<Markdown streaming>{text}</Markdown>)).toBe(html(<Markdown>{text}</Markdown>));
  });
});

describe("the message list", () => {
  it("rebuilds only the streaming message: finished ones are left alone", () => {
    const renders = new Map<string, number>();
    toolViews.probe = ({ toolInvocation }: ToolViewProps) => {
      renders.set(toolInvocation.toolCallId, (renders.get(toolInvocation.toolCallId) ?? 0) + 1);
      return <span>{toolInvocation.toolCallId}</span>;
    };
    try {
      const message = (id: string, text: string): Message => ({
        id,
        role: "assistant",
        content: text,
        parts: [
          {
            type: "tool-invocation",
            toolInvocation: { state: "result", step: 0, toolCallId: id, toolName: "probe", result: 1 },
          },
          { type: "text", text },
        ],
      });
      const history = Array.from({ length: 20 }, (_, i) => message(`m${i}`, `risposta ${i}`));
      const view = (messages: Message[]) =>
        inBox(<PureMessages messages={messages} status="streaming" topInset={80} />);
      const { rerender, container } = render(view([...history, message("live", "a")]));
      for (const text of ["ab", "abc", "abcd"]) rerender(view([...history, message("live", text)]));

      expect(container.querySelectorAll('[data-slot="chat-message"]')).toHaveLength(21);
      expect(container.querySelector('[data-message-id="live"] [data-part="text"]')?.textContent).toBe("abcd");
      for (const m of history) expect(renders.get(m.id)).toBe(1);
      // The live message's tool part did not change either; only its text was rebuilt.
      expect(renders.get("live")).toBe(1);
    } finally {
      delete toolViews.probe;
    }
  });
});
