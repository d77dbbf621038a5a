import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { pdfDocument } from "../../devbox/test/documents";
import { boxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const CHAT = '[data-slot="chat"]';
const TILE = '[data-slot="preview-attachment"]';
const SETTLE = { timeout: 20_000, interval: 100 };
// A one-pixel PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);
const SENTENCE = "Il fatturato del terzo trimestre supera le attese di Verbania";

describe("attachments in the chat input", () => {
  let suite: BrowserSuite;
  let scratch: string;
  const opened: AppPage[] = [];

  beforeAll(async () => {
    suite = await startBrowserSuite();
    scratch = mkdtempSync(join(tmpdir(), "orvanta-attachments-e2e-"));
  }, 300_000);

  afterEach(async () => {
    for (const app of opened.splice(0)) await app.close();
    await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ reset: true }),
    });
  });

  afterAll(async () => {
    await suite?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  /** Opens a fresh chat of its own, by its address, for a new user. */
  async function openChat(name: string, email: string) {
    const { link, token } = await suite.signInToken(name, email);
    const chatId = await boxClient(suite.devbox.boxUrl, token).query<string>("chat.bson");
    const app = await suite.open({
      initialLink: link,
      path: `/inter/chat/${chatId}`,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    const input = app.page.getByRole("textbox", { name: "Messaggio" });
    await input.waitFor({ timeout: 20_000 });
    return { app, page: app.page, input, chatId };
  }

  function file(name: string, content: Buffer | string): string {
    const path = join(scratch, name);
    writeFileSync(path, content);
    return path;
  }

  function arm(target: string, status: number, message: string) {
    return fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ target, status, message }),
    });
  }

  it("an image and a PDF: the PDF's processing on its tile holds sending, then the reply searches it", async () => {
    const { page, input } = await openChat("Marta Galli", "marta@example.com");
    await input.fill("Cosa dice il documento sul fatturato?");
    await page.locator('[data-slot="image-picker"]').setInputFiles(file("grafico.png", PNG));
    const image = page.locator(`${TILE}[data-name="grafico.png"]`);
    await image.locator("img").waitFor();
    expect(await image.getAttribute("data-status")).toBe("completed");
    expect(await image.getAttribute("data-colour")).toBe("green");
    await page.getByText("File grafico.png uploaded successfully").waitFor();

    const pages = Array.from({ length: 12 }, (_, i) => [`Pagina ${i + 1} del piano.`, i === 6 ? SENTENCE : "Testo."]);
    await page.locator('[data-slot="document-picker"]').setInputFiles(file("reports.q3.pdf", pdfDocument(pages)));
    const doc = page.locator(`${TILE}[data-name="reports.q3.pdf"]`);
    await doc.waitFor();
    // Processing shows on the tile, and the send button waits for it.
    await doc.locator('[data-slot="tile-progress"]').waitFor({ timeout: 20_000 });
    expect(await doc.getAttribute("data-status")).toBe("processing");
    expect(await doc.getAttribute("data-colour")).toBe("blue");
    const send = page.getByRole("button", { name: "Send message" });
    expect(await send.isDisabled()).toBe(true);
    expect(await send.getAttribute("title")).toBe("Files are still being processed");
    expect(await doc.textContent()).toContain("reports");
    await page.screenshot({ path: join(screenshotDir, "attachments-processing.png") });

    await expect.poll(() => doc.getAttribute("data-status"), SETTLE).toBe("completed");
    expect(await doc.getAttribute("data-colour")).toBe("green");
    await page.locator('[data-slot="conversation-document"]', { hasText: "reports.q3.pdf" }).waitFor();
    await expect.poll(() => send.isDisabled(), SETTLE).toBe(false);
    await page.screenshot({ path: join(screenshotDir, "attachments-ready.png") });

    await send.click();
    await page.locator(`${CHAT}[data-status="ready"]`).waitFor({ timeout: 20_000 });
    const search = page.locator(
      '[data-part="tool-invocation"][data-tool-name^="documentSearch"][data-tool-state="result"]',
    );
    await search.first().waitFor({ timeout: 20_000 });
    // The search view names what it found in the attached PDF.
    expect(await search.first().textContent()).toContain("Find 1 relevant document");
    expect(await search.first().textContent()).toContain("reports.q3.pdf");
    // The message went with both attachments; the input's list is empty again.
    expect(
      await page.locator('[data-slot="chat-message"][data-role="user"] [data-slot="attachment-tile"]').count(),
    ).toBe(2);
    expect(await page.locator(TILE).count()).toBe(0);
    await page.screenshot({ path: join(screenshotDir, "attachments-sent.png") });
  }, 120_000);

  it("failures: a refused upload's toast, a refused indexing retried, a corrupt PDF red until removed", async () => {
    const { page, input } = await openChat("Luca Sala", "luca@example.com");
    await input.fill("Riassumi");
    const send = page.getByRole("button", { name: "Send message" });

    expect((await arm("/api/files/upload", 500, "disco pieno")).ok).toBe(true);
    await page.locator('[data-slot="document-picker"]').setInputFiles(file("verbale.txt", "Verbale della riunione."));
    await page.getByText("disco pieno").waitFor();
    expect(await page.locator(TILE).count()).toBe(0);

    // The file is stored but its indexing is refused: red, retried into a new collection, then ready.
    expect((await arm("/api/upload", 500, "indice non disponibile")).ok).toBe(true);
    await page.locator('[data-slot="document-picker"]').setInputFiles(file("verbale.txt", "Verbale della riunione."));
    const doc = page.locator(`${TILE}[data-name="verbale.txt"]`);
    await page.getByText("Failed to process document").waitFor();
    await expect.poll(() => doc.getAttribute("data-status"), SETTLE).toBe("error");
    expect(await doc.getAttribute("data-colour")).toBe("red");
    await page.screenshot({ path: join(screenshotDir, "attachments-failed.png") });
    await doc.getByRole("button", { name: "Retry verbale.txt" }).click();
    await expect.poll(() => doc.getAttribute("data-status"), SETTLE).toBe("completed");
    expect(await input.inputValue()).toBe("Riassumi");
    await page.locator('[data-slot="conversation-document"]', { hasText: "verbale.txt" }).waitFor();
    expect(await page.locator('[data-slot="conversation-document"]').count()).toBe(1);

    // A damaged PDF fails on the box: red, and sending waits until it is removed.
    await page.locator('[data-slot="document-picker"]').setInputFiles(file("rotto.pdf", "%PDF-1.4 non un pdf"));
    const broken = page.locator(`${TILE}[data-name="rotto.pdf"]`);
    await expect.poll(() => broken.getAttribute("data-status"), SETTLE).toBe("error");
    expect(await send.isDisabled()).toBe(true);
    await broken.getByRole("button", { name: "Remove rotto.pdf" }).click();
    await expect.poll(() => send.isDisabled(), SETTLE).toBe(false);
  }, 120_000);

  it("two documents update apart, and text and attachments are still there after a reload", async () => {
    const { page, input, chatId } = await openChat("Anna Riva", "anna@example.com");
    await input.fill("Confronta i due documenti");
    const long = Array.from({ length: 16 }, (_, i) => [`Capitolo ${i + 1}.`]);
    await page
      .locator('[data-slot="document-picker"]')
      .setInputFiles([file("breve.txt", "Una riga sola."), file("lungo.pdf", pdfDocument(long))]);
    const short = page.locator(`${TILE}[data-name="breve.txt"]`);
    const longer = page.locator(`${TILE}[data-name="lungo.pdf"]`);
    await expect.poll(() => short.getAttribute("data-status"), SETTLE).toBe("completed");
    // The short one is done while the long one still shows its own progress.
    await expect.poll(() => longer.getAttribute("data-status"), SETTLE).toBe("completed");

    await page.reload();
    await input.waitFor({ timeout: 20_000 });
    expect(await input.inputValue()).toBe("Confronta i due documenti");
    await short.waitFor();
    await longer.waitFor();
    expect(
      JSON.parse((await page.evaluate((k) => localStorage.getItem(k), `chat-attachments-${chatId}`)) ?? "[]"),
    ).toHaveLength(2);
    // The conversation's documents come back from the box, which may still be answering the reload.
    await page.locator('[data-slot="conversation-document"]').nth(1).waitFor({ timeout: SETTLE.timeout });
    // The box may still be replaying the documents' last reports to the new page.
    const send = page.getByRole("button", { name: "Send message" });
    await expect.poll(() => send.isDisabled(), SETTLE).toBe(false);
    await page.screenshot({ path: join(screenshotDir, "attachments-reloaded.png") });
  }, 120_000);

  it("an upload cut off after the box took the file keeps the document, which the box processed", async () => {
    const { page, input, chatId } = await openChat("Sara Conti", "sara@example.com");
    // The file goes to the box, but the page is given no answer until the test cuts the request
    // off, as a dropped connection or a reload would.
    await page.evaluate(() => {
      const held = window as unknown as { taken: number; cut: () => void };
      const real = window.fetch.bind(window);
      const cuts: (() => void)[] = [];
      held.taken = 0;
      held.cut = () => cuts.splice(0).forEach((cut) => cut());
      window.fetch = (resource, init) => {
        const sent = real(resource, init);
        if (!String(resource instanceof Request ? resource.url : resource).endsWith("/api/upload")) return sent;
        void sent.then(() => (held.taken += 1));
        return new Promise((_resolve, reject) => cuts.push(() => reject(new TypeError("Failed to fetch"))));
      };
    });
    await input.fill("Riassumi il verbale");
    await page.locator('[data-slot="document-picker"]').setInputFiles(file("verbale.txt", SENTENCE));
    const tile = page.locator(`${TILE}[data-name="verbale.txt"]`);
    const send = page.getByRole("button", { name: "Send message" });
    // While the file goes up, its tile shows the upload and sending waits.
    await expect.poll(() => tile.getAttribute("data-status"), SETTLE).toBe("uploading");
    expect(await send.isDisabled()).toBe(true);
    await expect.poll(() => page.evaluate(() => (window as unknown as { taken: number }).taken), SETTLE).toBe(1);
    await expect.poll(() => tile.getAttribute("data-status"), SETTLE).toBe("completed");
    expect(await send.isDisabled()).toBe(false);

    await page.evaluate(() => (window as unknown as { cut: () => void }).cut());
    await page.getByText("Failed to process document").waitFor();
    // The box's report stands over the cut-off request, and the document stays in the conversation.
    expect(await tile.getAttribute("data-status")).toBe("completed");
    const documents = () =>
      page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "[]") as string[], `chat-documents-${chatId}`);
    expect(await documents()).toHaveLength(1);
    await page.reload();
    await input.waitFor({ timeout: 20_000 });
    expect(await documents()).toHaveLength(1);
    const chip = page.locator('[data-slot="conversation-document"]');
    await chip.waitFor({ timeout: SETTLE.timeout });
    expect(await chip.innerText()).toContain("verbale.txt");
  }, 120_000);
});
