import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { pdfDocument } from "../../devbox/test/documents";
import { boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const SETTLE = { timeout: 20_000, interval: 100 };
const SENTENCE = "Il capitolato richiede la consegna dei lavori entro novanta giorni dalla firma.";
const ANSWER = "Rossi Costruzioni Srl";

interface Snapshot {
  name: string;
  response: { id: string; response: string }[];
  argumentation: { id: string; checked: boolean }[];
  files: { fileRef: string; status: string; file: { name: string } }[];
}

describe("document generation from a template in the browser", () => {
  let suite: BrowserSuite;
  const opened: AppPage[] = [];
  let users = 0;

  beforeAll(async () => {
    // New users get the sample template, whose upload slot no procedure can make; work paced so
    // that progress can be watched.
    suite = await startBrowserSuite({ demo: true, timeScale: 1 });
  }, 300_000);

  afterEach(async () => {
    await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ reset: true }),
    });
    for (const app of opened.splice(0)) await app.close();
  });

  afterAll(async () => {
    await suite?.close();
  });

  async function newUser(name: string): Promise<{ link: string; box: BoxClient; templateId: string }> {
    users += 1;
    const { link, token } = await suite.signInToken(name, `gen${users}@example.com`);
    const box = boxClient(suite.devbox.boxUrl, token);
    const templates = await box.query<{ id: string; name: string }[]>("docTemplate.getAll");
    const template = templates.find((t) => t.name === "Offerta commerciale");
    if (!template) throw new Error("the sample template is missing");
    return { link, box, templateId: template.id };
  }

  async function open(link: string, path: string): Promise<AppPage> {
    const app = await suite.open({
      initialLink: link,
      path,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    return app;
  }

  /** A new generation through the picker's "Blank" card; answers its id. */
  async function blank(page: Page, templateId: string): Promise<string> {
    await page.getByText("Blank").click();
    await page.waitForURL(new RegExp(`/dc/documentemplate/${templateId}/create/[0-9a-f]{24}$`));
    await page.getByText("Upload Documents").waitFor();
    return page.url().split("/").pop()!;
  }

  /** Every text the progress panel shows from now on, in order. */
  async function recordProgress(page: Page): Promise<void> {
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { __progress: string[] }).__progress = seen;
      new MutationObserver(() => {
        const text = document.querySelector('[data-slot="generation-progress"]')?.textContent;
        if (text && seen.at(-1) !== text) seen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
  }
  const progressSeen = (page: Page) => page.evaluate(() => (window as unknown as { __progress: string[] }).__progress);

  const questionField = (page: Page) => page.getByPlaceholder("Enter your response here...");
  const point = (page: Page) => page.getByRole("checkbox", { name: /Referenze di progetti simili/ });
  const send = (page: Page) => page.getByRole("button", { name: "Generate document" });

  it("Blank, answer, tick a point, attach a PDF, reload keeps it all; generating ends in the editor with them", async () => {
    const { link, box, templateId } = await newUser("Giulia Conti");
    const app = await open(link, `/dc/documentemplate/${templateId}/create`);
    const { page } = app;
    const generationId = await blank(page, templateId);

    expect(await page.getByRole("textbox", { name: "Document name" }).inputValue()).toBe("New Offerta");
    expect(await page.getByText("Carica il capitolato a cui risponde l'offerta").count()).toBe(1);
    expect(await page.getByText("AI Generated Argument").count()).toBe(1);
    await questionField(page).fill(ANSWER);
    await point(page).check();
    await page.getByLabel("Choose a document").setInputFiles({
      name: "capitolato.pdf",
      mimeType: "application/pdf",
      buffer: pdfDocument([["Capitolato di gara.", SENTENCE]]),
    });
    const slot = page.locator('[data-slot="upload-slot"]');
    await slot.getByText("capitolato.pdf").waitFor();
    // Processed: the spinner gives way to the remove button, and sending is free again.
    await slot.getByRole("button", { name: "Remove capitolato.pdf" }).waitFor({ timeout: 30_000 });
    await expect
      .poll(async () => {
        const s = await box.query<Snapshot | null>("docTemplateInvocation.getInvocation", generationId);
        return [s?.response, s?.argumentation.filter((a) => a.checked).length, s?.files.map((f) => f.status)];
      }, SETTLE)
      .toEqual([[{ id: expect.any(String), response: ANSWER }], 1, ["DONE"]]);

    await page.reload();
    await page.getByText("Upload Documents").waitFor();
    expect(await questionField(page).inputValue()).toBe(ANSWER);
    expect(await point(page).isChecked()).toBe(true);
    await slot.getByRole("button", { name: "Remove capitolato.pdf" }).waitFor();

    await recordProgress(page);
    await send(page).click();
    await page.locator('[data-slot="generation-progress"]', { hasText: "Section 1 of 2" }).waitFor();
    await page.screenshot({ path: join(screenshotDir, "generation-progress.png") });
    await page.waitForURL(/\/inter\/editor\/[0-9a-f]{24}$/, { timeout: 30_000 });
    await page.getByText("Document generation completed successfully!").waitFor();
    const seen = (await progressSeen(page)).join("\n");
    expect(seen).toContain("Section 1 of 2");
    expect(seen).toContain("Section 2 of 2");
    expect(seen).toContain("Working on: Condizioni economiche");
    const editorId = page.url().split("/").pop()!;
    const doc = await box.query<{ name: string; data: string }>("editor.get", editorId);
    expect(doc.name).toBe("New Offerta");
    expect(doc.data).toContain(ANSWER);
    expect(doc.data).toContain(SENTENCE);
    expect(doc.data).toContain("Referenze di progetti simili");
    await page.locator(".ProseMirror", { hasText: SENTENCE }).waitFor();
  });

  it("a generation answer with an error ends with its toast and the page free again", async () => {
    const { link, templateId } = await newUser("Marco Sala");
    const { page } = await open(link, `/dc/documentemplate/${templateId}/create`);
    await blank(page, templateId);
    await questionField(page).fill("Bianchi Spa");
    await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ target: "/api/ai/document-generation", status: 503, message: "Modello occupato" }),
    });
    await send(page).click();
    await page
      .getByText("🥲 Ops qualcosa è andato storto riprova più tardi. Errore nella generazione del documento.")
      .waitFor();
    await expect.poll(() => send(page).isEnabled(), SETTLE).toBe(true);
    expect(await page.locator('[data-slot="generation-progress"]').count()).toBe(0);
  });

  it("a page reopened mid-generation shows its progress and still ends in the editor", async () => {
    const { link, box, templateId } = await newUser("Luca Ferri");
    const { page } = await open(link, `/dc/documentemplate/${templateId}/create`);
    const generationId = await blank(page, templateId);
    await questionField(page).fill("Neri Trasporti");
    await send(page).click();
    await page.locator('[data-slot="generation-progress"]', { hasText: "Section 1 of 2" }).waitFor();
    await page.goto(page.url().replace(/\/create\/.*$/, "/create"));
    await page.getByText("Blank").waitFor();
    await page.goto(page.url() + `/${generationId}`);
    await page.locator('[data-slot="generation-progress"]').waitFor();
    expect(await send(page).isDisabled()).toBe(true);
    await page.waitForURL(/\/inter\/editor\/[0-9a-f]{24}$/, { timeout: 30_000 });
    const doc = await box.query<{ data: string }>("editor.get", page.url().split("/").pop()!);
    expect(doc.data).toContain("Neri Trasporti");
  });

  it("connections dropped mid-task still end in the editor", async () => {
    const { link, box, templateId } = await newUser("Elena Riva");
    const { page } = await open(link, `/dc/documentemplate/${templateId}/create`);
    await blank(page, templateId);
    await questionField(page).fill("Verdi Impianti");
    await send(page).click();
    await page.locator('[data-slot="generation-progress"]').waitFor();
    const drop = () =>
      fetch(`${suite.devbox.boxUrl}/dev/drop-connections`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: "{}",
      });
    // Cut the progress connection over and over while the box writes, so updates (the last among
    // them, most likely) are sent while it is down.
    let dropping = true;
    const dropper = (async () => {
      while (dropping) {
        await drop();
        await new Promise((r) => setTimeout(r, 400));
      }
    })();
    try {
      await page.waitForURL(/\/inter\/editor\/[0-9a-f]{24}$/, { timeout: 40_000 });
    } finally {
      dropping = false;
      await dropper;
    }
    const doc = await box.query<{ data: string }>("editor.get", page.url().split("/").pop()!);
    expect(doc.data).toContain("Verdi Impianti");
  });
});
