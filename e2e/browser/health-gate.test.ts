import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { closedAddress, screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

describe("the health gate in the browser", () => {
  let suite: BrowserSuite;
  let app: AppPage | undefined;

  beforeAll(async () => {
    suite = await startBrowserSuite();
  }, 300_000);

  afterEach(async () => {
    await app?.close();
    app = undefined;
    await suite.setHealth({ reset: true });
  });

  afterAll(async () => {
    await suite?.close();
  });

  it("waits for an unreachable box, offers the address form, and opens the application on a box that answers", async () => {
    const unreachable = await closedAddress();
    app = await suite.open({ storage: { boxAddress: unreachable } });
    const { page } = app;

    await page.getByRole("heading", { name: "Connessione in corso..." }).waitFor();
    // The first automatic retry fails too, 5 seconds on: the form is offered.
    await page.getByRole("heading", { name: "Configura la connessione" }).waitFor({ timeout: 15_000 });
    const card = page.locator('[data-slot="connection-card"]');
    await expect(card.textContent()).resolves.toContain(`Impossibile connettersi a: ${unreachable}`);
    await expect(card.textContent()).resolves.toContain("Il server non risponde o l'indirizzo non è corretto.");
    await expect(card.textContent()).resolves.toMatch(/v2\.1\.0•.+•[0-9a-f]{7}$/);
    await page.screenshot({ path: join(screenshotDir, "connection-card.png") });

    // Typed without a scheme: "http://" goes in front.
    const devboxHost = new URL(suite.devbox.boxUrl).host;
    await page.getByRole("textbox").fill(devboxHost);
    await page.getByRole("button", { name: "Connetti" }).click();
    await page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    expect(await app.storage("boxAddress")).toBe(`http://${devboxHost}`);
  });

  it("counts a box that holds the health probe open as failed after 5 seconds, and keeps the form through the retries", async () => {
    // Accepts every connection and never answers.
    const probes: number[] = [];
    const held = createServer((req) => {
      if (req.url === "/health") probes.push(Date.now());
    });
    await new Promise<void>((done) => held.listen(0, "127.0.0.1", done));
    const address = `http://127.0.0.1:${(held.address() as AddressInfo).port}`;
    try {
      app = await suite.open({ storage: { boxAddress: address } });
      const { page } = app;
      // Every heading the card shows, in order, from here on.
      await page.getByRole("heading", { name: "Connessione in corso..." }).waitFor();
      await page.evaluate(() => {
        const seen: string[] = [];
        (window as unknown as { headings: string[] }).headings = seen;
        const note = () => {
          const text = document.querySelector('[data-slot="connection-card"] h1')?.textContent ?? "";
          if (seen.at(-1) !== text) seen.push(text);
        };
        note();
        new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await page.getByRole("heading", { name: "Configura la connessione" }).waitFor({ timeout: 10_000 });
      const card = page.locator('[data-slot="connection-card"]');
      await expect(card.textContent()).resolves.toContain("Il server non risponde o l'indirizzo non è corretto.");

      // The automatic retries follow, 5 seconds after each probe gave up; the form stays.
      await expect.poll(() => probes.length, { timeout: 30_000, interval: 200 }).toBeGreaterThanOrEqual(3);
      expect(probes[1] - probes[0]).toBeGreaterThanOrEqual(9_000);
      expect(await page.evaluate(() => (window as unknown as { headings: string[] }).headings)).toEqual([
        "Connessione in corso...",
        "Configura la connessione",
      ]);
      expect(await page.getByText("Secondo tentativo di connessione...").count()).toBe(0);
      expect(await page.getByRole("textbox").isVisible()).toBe(true);
    } finally {
      held.closeAllConnections();
      await new Promise<void>((done) => held.close(() => done()));
    }
  });

  it("lists the box's services that report an error", async () => {
    await suite.setHealth({ services: { vector_store: "error", graphrag: "error" } });
    app = await suite.open();
    const { page } = app;
    const card = page.locator('[data-slot="connection-card"]');
    await page.getByText("Servizi non disponibili: vector_store, graphrag").waitFor();
    await expect(card.textContent()).resolves.toContain(`Impossibile connettersi a: ${suite.devbox.boxUrl}`);
    await page.screenshot({ path: join(screenshotDir, "connection-card-services.png") });

    // Once the box is well again, connecting by hand opens the application. The automatic retries
    // go on probing the stored address, held failing here: one of them passing would open the
    // application under the test's hands, taking the field away while it types.
    await page.getByRole("heading", { name: "Configura la connessione" }).waitFor({ timeout: 15_000 });
    await page.route(`${suite.devbox.boxUrl}/health`, (route) => route.abort());
    await suite.setHealth({ reset: true });
    await page.getByRole("textbox").fill(suite.devbox.boxUrl.replace("127.0.0.1", "localhost"));
    await page.getByRole("textbox").press("Enter");
    await page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
  });
});
