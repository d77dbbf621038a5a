import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { addCollection, boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const SETTLE = { timeout: 30_000, interval: 100 };
const ALL_TOOLS = {
  calculate: true,
  webSearch: true,
  fetch: true,
  getWeather: true,
  addAReasoningStep: true,
  plugins: true,
  artifact: true,
};

interface Seen {
  tool: string;
  state: string;
  text: string;
}

/** Records every state each tool view passes through, with what it showed then. */
async function recordToolStates(page: Page): Promise<void> {
  await page.evaluate(() => {
    const seen: { tool: string; state: string; text: string }[] = [];
    (window as unknown as { __toolStates: typeof seen }).__toolStates = seen;
    const note = () => {
      for (const el of document.querySelectorAll<HTMLElement>('[data-part="tool-invocation"]')) {
        const tool = el.dataset.toolName ?? "";
        const state = el.dataset.toolState ?? "";
        const text = el.textContent ?? "";
        if (!seen.some((s) => s.tool === tool && s.state === state && s.text === text))
          seen.push({ tool, state, text });
      }
    };
    new MutationObserver(note).observe(document.body, {
      subtree: true,
      childList: true,
      attributes: true,
      characterData: true,
    });
  });
}

function toolStates(page: Page): Promise<Seen[]> {
  return page.evaluate(() => (window as unknown as { __toolStates: Seen[] }).__toolStates);
}

describe("tool views", () => {
  let suite: BrowserSuite;
  const opened: AppPage[] = [];
  beforeAll(async () => {
    // Replies and the document generation at a third of real speed, so progress can be seen.
    suite = await startBrowserSuite({ timeScale: 0.3 });
  }, 300_000);
  afterEach(async () => {
    for (const app of opened.splice(0)) await app.close();
  });
  afterAll(async () => {
    await suite?.close();
  });

  async function openChat(name: string, email: string, prepare: (box: BoxClient) => Promise<string>) {
    const { link, token } = await suite.signInToken(name, email);
    const box = boxClient(suite.devbox.boxUrl, token);
    await box.mutate("user.updateToolSettings", ALL_TOOLS);
    const chatId = await prepare(box);
    const app = await suite.open({
      initialLink: link,
      path: `/inter/chat/${chatId}`,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    await app.page.getByRole("textbox", { name: "Messaggio" }).waitFor();
    return { app, box, chatId };
  }

  async function send(page: Page, text: string) {
    const input = page.getByRole("textbox", { name: "Messaggio" });
    await input.fill(text);
    await input.press("Enter");
  }

  it("every scripted tool shows its progress, then its result view", async () => {
    const { app } = await openChat("Sara Galli", "sara@example.com", async (box) => {
      const collection = await addCollection(box, "Contratti", { sst: false });
      const id = await box.query<string>("chat.bson", "tool-views");
      await box.mutate("chat.createCustomChat", { id, name: "Strumenti" });
      await box.mutate("chat.setChat", { chatId: id, vectorId: [collection] });
      // Without an installed plugin the plugin switch starts off; this chat has it on.
      await box.mutate("chat.updateToolSettings", { chatId: id, settings: ALL_TOOLS });
      return id;
    });
    const { page } = app;
    await page.locator('[data-slot="context-chip"]').first().waitFor();
    await recordToolStates(page);
    await send(
      page,
      "Usa tutti gli strumenti: meteo a Milano, 12*7, ragiona, cerca sul web, https://example.com, archivio, invia una email a anna@example.com e scrivi un documento «Piano annuale»",
    );
    await page
      .locator('[data-slot="chat"][data-status="ready"] [data-slot="artifact-open-editor"]')
      .waitFor({ timeout: 90_000 });

    const seen = await toolStates(page);
    const of = (match: (tool: string) => boolean) => seen.filter((s) => match(s.tool));
    const expectations: [string, (tool: string) => boolean, string, string][] = [
      // tool, progress text (state call), slot of the result view
      ["getWeather", (t) => t === "getWeather", "Racconta informazione meteroligiche", "tool-weather"],
      ["webSearch", (t) => t === "webSearch", "Searching the web...", "tool-web-search"],
      ["fetch", (t) => t === "fetch", "Fetching content...", "tool-fetch"],
      ["calculate", (t) => t === "calculate", "Calcolo 12*7", "tool-calculate"],
      ["addAReasoningStep", (t) => t === "addAReasoningStep", "Fammi pensare meglio....", "tool-reasoning"],
      [
        "documentSearch",
        (t) => t.startsWith("documentSearch"),
        "Searching in your document ....",
        "tool-document-search",
      ],
      [
        "knowledgeGraphSearch",
        (t) => t.startsWith("knowledgeGraphSearch"),
        "Ricerca nel knowledge graph...",
        "tool-knowledge-graph",
      ],
      ["archivio_cerca_pratiche", (t) => t === "archivio_cerca_pratiche", "Executing...", "tool-mcp"],
      ["posta_send_email", (t) => t === "posta_send_email", "Sending email...", "tool-mcp"],
      ["createArtifact", (t) => t === "createArtifact", "Preparazione documento...", "tool-artifact"],
    ];
    for (const [name, match, progress, slot] of expectations) {
      const states = of(match);
      expect(
        states.map((s) => s.state),
        name,
      ).toContain("result");
      expect(
        states.some((s) => s.state !== "result" && s.text.includes(progress)),
        `${name} showed "${progress}" while running: ${JSON.stringify(states)}`,
      ).toBe(true);
      const part = page
        .locator(`[data-part="tool-invocation"][data-tool-state="result"]`)
        .filter({ has: page.locator(`[data-slot="${slot}"]`) });
      expect(await part.count(), name).toBeGreaterThan(0);
    }
    // The document view went through the box's live steps before its button.
    expect(of((t) => t === "createArtifact").some((s) => s.text.includes("Generando: "))).toBe(true);

    // Results read as the user sees them.
    const reply = page.locator('[data-slot="chat-message"][data-role="assistant"]').last();
    expect(await reply.locator('[data-slot="tool-calculate"]').textContent()).toBe("Calcolato 84");
    expect(await reply.getByText("Email confirmation required").isVisible()).toBe(true);
    expect(await reply.getByRole("button", { name: "Confirm & Send" }).isVisible()).toBe(true);
    expect(await reply.getByText("Ricerca nei documenti - Contratti").isVisible()).toBe(true);
    expect(await reply.getByText("Knowledge Graph Search - Contratti").isVisible()).toBe(true);
    expect(await reply.getByText("cerca pratiche").isVisible()).toBe(true);
    const errors = app.consoleLines.filter((l) => l.includes("Tool view of"));
    expect(errors).toEqual([]);
    expect(await reply.locator('[data-slot="tool-view-failed"]').count()).toBe(0);

    // Open every collapsible section, then photograph each view.
    for (const button of await reply.locator('[data-slot="tool-collapsible"] > button').all()) await button.click();
    await page.waitForTimeout(500); // link previews load; only for the pictures
    const shots: [string, string][] = [
      ["weather", "tool-weather"],
      ["web-search", "tool-web-search"],
      ["fetch", "tool-fetch"],
      ["calculate", "tool-calculate"],
      ["reasoning", "tool-reasoning"],
      ["document-search", "tool-document-search"],
      ["knowledge-graph", "tool-knowledge-graph"],
      ["artifact", "tool-artifact"],
    ];
    // Each view in the middle of the list, clear of the header laid over its top.
    const shoot = async (element: Locator, file: string) => {
      await element.evaluate((e) => e.scrollIntoView({ block: "center" }));
      await element.screenshot({ path: join(screenshotDir, `tool-${file}.png`) });
    };
    for (const [file, slot] of shots) await shoot(reply.locator(`[data-slot="${slot}"]`).first(), file);
    const plugins = reply.locator('[data-slot="tool-mcp"]');
    await plugins.nth(0).getByRole("button", { name: "Parameters" }).click();
    await shoot(plugins.nth(0), "plugin");
    await shoot(plugins.nth(1), "mail");
    await page.screenshot({ path: join(screenshotDir, "tool-views-reply.png"), fullPage: true });
  }, 180_000);

  it("a document written from the chat ends with the editor button, which opens the document", async () => {
    const { app, box } = await openChat("Luca Bassi", "luca@example.com", async (client) => {
      const id = await client.query<string>("chat.bson", "document");
      await client.mutate("chat.createCustomChat", { id, name: "Documento" });
      return id;
    });
    const { page } = app;
    const marked: string[] = [];
    page.on("request", (request) => {
      if (request.url().includes("artifactState.markViewed")) marked.push(request.url());
    });
    await send(page, "Scrivi un documento «Relazione trimestrale»");
    const view = page.locator('[data-slot="tool-artifact"]');
    await view.locator('[data-slot="artifact-progress"]').waitFor({ timeout: 30_000 });
    const button = page.getByRole("link", { name: "Apri documento nell'editor" });
    await button.waitFor({ timeout: 60_000 });
    expect(await view.textContent()).toContain("3 sezioni completate");
    const href = (await button.getAttribute("href")) ?? "";
    expect(href).toMatch(/^\/inter\/editor\/.+/);
    const editorId = href.split("/").at(-1)!;
    const document = await box.query<{ id: string; name?: string }>("editor.get", editorId);
    expect(document.name).toBe("Relazione trimestrale");

    await button.click();
    await expect.poll(() => app.pathname(), SETTLE).toBe(`/inter/editor/${editorId}`);
    await expect
      .poll(() => page.getByRole("heading", { level: 1 }).allTextContents(), SETTLE)
      // The editor's title and the document's own first heading.
      .toEqual(["Relazione trimestrale", "Relazione trimestrale"]);
    await page.screenshot({ path: join(screenshotDir, "tool-artifact-editor.png") });
    // The visit was recorded for this chat's generation.
    expect(marked).toHaveLength(1);
  }, 180_000);
});
