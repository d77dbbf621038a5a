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

  it("lists the box's services that report an error", async () => {
    await suite.setHealth({ services: { vector_store: "error", graphrag: "error" } });
    app = await suite.open();
    const { page } = app;
    const card = page.locator('[data-slot="connection-card"]');
    await page.getByText("Servizi non disponibili: vector_store, graphrag").waitFor();
    await expect(card.textContent()).resolves.toContain(`Impossibile connettersi a: ${suite.devbox.boxUrl}`);
    await page.screenshot({ path: join(screenshotDir, "connection-card-services.png") });

    // Once the box is well again, connecting by hand opens the application.
    await page.getByRole("heading", { name: "Configura la connessione" }).waitFor({ timeout: 15_000 });
    await suite.setHealth({ reset: true });
    await page.getByRole("textbox").fill(suite.devbox.boxUrl);
    await page.getByRole("textbox").press("Enter");
    await page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
  });
});
