import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it } from "vitest";
import { initialHtml } from "./content";
import { AI_PLACEHOLDER } from "./ai-writing";
import { EDITABLE_ATTRIBUTES, editorExtensions } from "./extensions";

/** A copilot whose answer the test writes piece by piece. */
function scriptedCopilot() {
  const encoder = new TextEncoder();
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const requests: { url: string; body: { prompt: string } }[] = [];
  let respond: (response: Response) => void = () => undefined;
  let failWith: (error: Error) => void = () => undefined;
  const send = ((url: string, init: RequestInit) => {
    requests.push({ url, body: JSON.parse(init.body as string) });
    init.signal?.addEventListener("abort", () => {
      const reason = new DOMException("stopped", "AbortError");
      try {
        controller.error(reason);
      } catch {
        // Not streaming yet.
      }
      failWith(reason);
    });
    return new Promise<Response>((resolve, reject) => {
      respond = resolve;
      failWith = reject;
    });
  }) as unknown as typeof fetch;
  return {
    send,
    requests,
    open() {
      respond(new Response(new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) })));
    },
    refuse(status: number) {
      respond(new Response("no", { status }));
    },
    unreachable() {
      failWith(new TypeError("Failed to fetch"));
    },
    piece(text: string) {
      controller.enqueue(encoder.encode(`data: ${JSON.stringify({ text })}\n\n`));
    },
    done() {
      controller.enqueue(encoder.encode("data: [DONE]\n\n"));
      controller.close();
    },
  };
}

const editors: Editor[] = [];
afterEach(() => editors.splice(0).forEach((e) => e.destroy()));

function open(content: string, send?: typeof fetch) {
  const editor = new Editor({
    element: document.createElement("div"),
    extensions: editorExtensions({ getBoxAddress: () => "http://box", ...(send ? { send } : {}) }),
    content,
    editorProps: { attributes: EDITABLE_ATTRIBUTES },
  });
  editors.push(editor);
  return editor;
}

/** Selects the first occurrence of `word`. */
function select(editor: Editor, word: string) {
  let at = -1;
  editor.state.doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text!.includes(word)) at = pos + node.text!.indexOf(word);
  });
  editor.commands.setTextSelection({ from: at, to: at + word.length });
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
const until = async (test: () => boolean) => {
  for (let i = 0; i < 100 && !test(); i++) await tick();
  expect(test()).toBe(true);
};

describe("the document schema", () => {
  it("opens a Markdown document as heading and bold paragraph, and gives it back as that HTML", () => {
    const editor = open(initialHtml({ data: "# Titolo\n**Parola**" }));
    expect(editor.getHTML()).toBe("<h1>Titolo</h1><p><strong>Parola</strong></p>");
  });

  it("opens a Markdown image as an image, not a link", () => {
    const editor = open(initialHtml({ data: "![logo](https://example.com/a.png)" }));
    expect(editor.getHTML()).toContain('<img src="https://example.com/a.png" alt="logo">');
    expect(editor.getHTML()).not.toContain("<a ");
  });

  it.each([
    ["a rule inside its div", "<p>a</p><hr><p>b</p>", '<div data-type="horizontalRule"><hr></div>'],
    [
      "a link with its attributes",
      '<p><a href="https://example.com">x</a></p>',
      '<a target="_blank" rel="noopener noreferrer" class="text-blue-600 underline" href="https://example.com">x</a>',
    ],
    ["a link of another scheme as text", '<p><a href="javascript:alert(1)">x</a></p>', "<p>x</p>"],
    [
      "a task list, a table, colours and alignment",
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p>fatto</p></li></ul><table><tbody><tr><th><p>h</p></th></tr><tr><td><p>c</p></td></tr></tbody></table><p style="text-align: center"><span style="color: #DC2626">r</span><mark data-color="#FEF08A" style="background-color: #FEF08A; color: inherit">g</mark><sup>1</sup><sub>2</sub></p>',
      'data-checked="true"',
    ],
  ])("keeps %s", (_, html, expected) => {
    const out = open(html).getHTML();
    expect(out).toContain(expected);
    if (html.includes("table")) {
      for (const part of [
        "<th",
        "<td",
        "text-align: center",
        "color: #DC2626",
        'data-color="#FEF08A"',
        "<sup>1</sup>",
        "<sub>2</sub>",
      ])
        expect(out).toContain(part);
    }
  });

  it("carries the label and switches off the browser's text help", () => {
    const dom = open("<p>x</p>").view.dom;
    expect(dom.getAttribute("aria-label")).toBe("Main content area, start typing to enter text.");
    expect([
      dom.getAttribute("autocomplete"),
      dom.getAttribute("autocorrect"),
      dom.getAttribute("autocapitalize"),
    ]).toEqual(["off", "off", "off"]);
  });
});

describe("AI writing", () => {
  it("streams the rewrite of the middle word into its place, leaving the rest of the sentence", async () => {
    const copilot = scriptedCopilot();
    const editor = open("<p>Il gatto nero dorme.</p>", copilot.send);
    select(editor, "nero");
    editor.commands.simplify();
    expect(editor.getText()).toBe(`Il gatto ${AI_PLACEHOLDER} dorme.`);
    await until(() => copilot.requests.length === 1);
    expect(copilot.requests[0]!.body.prompt).toBe(
      'Simplify this text to make it easier to understand\n\nText to modify: "nero"',
    );
    expect(editor.storage.aiWriting.running()).toBe(1);

    copilot.open();
    copilot.piece("scu");
    await until(() => editor.getText() === "Il gatto scu dorme.");
    copilot.piece("ro");
    await until(() => editor.getText() === "Il gatto scuro dorme.");
    copilot.done();
    await until(() => editor.storage.aiWriting.running() === 0);
    expect(editor.getText()).toBe("Il gatto scuro dorme.");
  });

  it("keeps landing pieces after the text inserted so far while the user edits before it", async () => {
    const copilot = scriptedCopilot();
    const editor = open("<p>fine</p>", copilot.send);
    editor.commands.setTextSelection(1);
    editor.commands.generateContent("Scrivi");
    await until(() => copilot.requests.length === 1);
    copilot.open();
    copilot.piece("Uno ");
    await until(() => editor.getText().startsWith("Uno "));
    editor.commands.insertContentAt(1, "Prima! ");
    copilot.piece("due ");
    await until(() => editor.getText() === "Prima! Uno due fine");
  });

  it.each([
    ["the box unreachable", (c: ReturnType<typeof scriptedCopilot>) => c.unreachable()],
    ["an error status", (c: ReturnType<typeof scriptedCopilot>) => c.refuse(503)],
    [
      "an empty answer",
      (c: ReturnType<typeof scriptedCopilot>) => {
        c.open();
        c.done();
      },
    ],
  ])("with %s the selected text comes back as it was, marks included", async (_, outcome) => {
    const copilot = scriptedCopilot();
    const editor = open("<p>Testo <strong>importante</strong> qui.</p>", copilot.send);
    select(editor, "importante");
    editor.commands.improveText();
    await until(() => copilot.requests.length === 1);
    outcome(copilot);
    await until(() => editor.storage.aiWriting.running() === 0);
    expect(editor.getHTML()).toBe("<p>Testo <strong>importante</strong> qui.</p>");
  });

  it("a stop keeps what arrived; a stop before anything arrived gives the selection back", async () => {
    const copilot = scriptedCopilot();
    const editor = open("<p>Frase da riscrivere.</p>", copilot.send);
    select(editor, "da riscrivere");
    editor.commands.makeLonger();
    await until(() => copilot.requests.length === 1);
    copilot.open();
    copilot.piece("Parte ");
    await until(() => editor.getText().includes("Parte"));
    editor.commands.stopGeneration();
    await until(() => editor.storage.aiWriting.running() === 0);
    expect(editor.getText()).toBe("Frase Parte .");

    const second = scriptedCopilot();
    const other = open("<p>Ciao mondo</p>", second.send);
    select(other, "mondo");
    other.commands.changeTone("friendly");
    await until(() => second.requests.length === 1);
    expect(second.requests[0]!.body.prompt).toContain("Change the tone of this text to be more friendly");
    other.commands.stopGeneration();
    await until(() => other.storage.aiWriting.running() === 0);
    expect(other.getText()).toBe("Ciao mondo");
  });
});
