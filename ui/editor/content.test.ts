import { describe, expect, it } from "vitest";
import { contentKind, initialHtml, isHtmlText, LOAD_ERROR_HTML } from "./content";
import { convertMarkdownToHtml } from "./markdown";

describe("what a stored text is read as", () => {
  it.each([
    ["<p>Ciao</p>", "html"],
    ["  <div>spazi prima</div>", "html"],
    ["Testo con un <b>tag</b> in mezzo", "html"],
    ["a <br/> b", "html"],
    ["# Titolo\n**grassetto**", "markdown"],
    ["- uno\n- due", "markdown"],
    ["1. primo", "markdown"],
    ["> citazione", "markdown"],
    ["testo con `codice`", "markdown"],
    ["un [link](https://example.com)", "markdown"],
    ["Una frase qualsiasi.\nUn'altra riga.", "plain"],
    ["2 < 3 ma 5 > 4", "html"],
    ["prezzo 3*4 = 12", "plain"],
  ] as const)("%j is %s", (text, kind) => {
    expect(contentKind(text)).toBe(kind);
    expect(isHtmlText(text)).toBe(kind === "html");
  });
});

describe("the HTML a document opens with", () => {
  it.each([
    ["HTML data as it is", { data: "<p>Ciao</p>", templateContent: "<p>T</p>" }, "<p>Ciao</p>"],
    ["Markdown data converted", { data: "# Titolo\n**Parola**" }, "<h1>Titolo</h1>\n<p><strong>Parola</strong></p>"],
    ["plain data one paragraph per line", { data: "uno\n\ndue" }, "<p>uno</p>\n<p>due</p>"],
    ["template only while data is empty", { data: "", templateContent: "## Da modello" }, "<h2>Da modello</h2>"],
    ["template ignored once there is data", { data: "scritto", templateContent: "<p>modello</p>" }, "<p>scritto</p>"],
    ["nothing at all", { data: null, templateContent: null }, ""],
    ["non-text data turned into text", { data: 42 as unknown as string }, "<p>42</p>"],
  ])("%s", (_, doc, html) => {
    expect(initialHtml(doc)).toBe(html);
  });

  it("opens with the loading error when the stored value cannot be read", () => {
    const hostile = {
      toJSON: () => {
        throw new Error("no");
      },
    };
    expect(initialHtml({ data: hostile as unknown as string })).toBe(LOAD_ERROR_HTML);
  });
});

describe("Markdown to HTML", () => {
  it.each([
    ["", "<p></p>"],
    ["\n\n  \n", "<p></p>"],
    ["# Uno\n###### Sei", "<h1>Uno</h1>\n<h6>Sei</h6>"],
    ["**Parola** e altre parole", "<p><strong>Parola</strong> e altre parole</p>"],
    [
      "__forte__ *corsivo* _anche_ ~~via~~",
      "<p><strong>forte</strong> <em>corsivo</em> <em>anche</em> <del>via</del></p>",
    ],
    ["`a < b` resta codice", "<p><code>a &lt; b</code> resta codice</p>"],
    ["![logo](https://x.it/a_b.png)", '<p><img src="https://x.it/a_b.png" alt="logo"></p>'],
    ["[sito *bello*](https://x.it/a_b_c)", '<p><a href="https://x.it/a_b_c">sito <em>bello</em></a></p>'],
    ["* a\n- b\n1. c\n2. d\ntesto", "<ul><li>a</li><li>b</li></ul>\n<ol><li>c</li><li>d</li></ol>\n<p>testo</p>"],
    ["> detto", "<blockquote><p>detto</p></blockquote>"],
    ["prima\n---\ndopo", "<p>prima</p>\n<hr>\n<p>dopo</p>"],
    ["riga uno\nriga due", "<p>riga uno</p>\n<p>riga due</p>"],
    ["```ts\n\n const a = 1 < 2;\n\n```", '<pre><code class="language-ts">const a = 1 &lt; 2;</code></pre>'],
    ["```\n**non** markdown\n```", "<pre><code>**non** markdown</code></pre>"],
    ['<script>alert("x")</script> & co', "<p>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; co</p>"],
  ])("%j", (markdown, html) => {
    expect(convertMarkdownToHtml(markdown)).toBe(html);
  });

  it("gives an empty paragraph for a value that is not text", () => {
    expect(convertMarkdownToHtml(undefined)).toBe("<p></p>");
    expect(convertMarkdownToHtml(7)).toBe("<p></p>");
  });
});
