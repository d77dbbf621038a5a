import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { addCollection, boxClient, uploadTexts, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const SHELL = '[data-slot="main-area"]';
const SETTLE = { timeout: 30_000, interval: 200 };

const NOTES = [
  "Mario Rossi lavora a Bologna per Tecnoservizi Srl. La società ha firmato un contratto con Banca Adriatica.",
  "Rossi incontra Giulia Conti a Milano ogni settimana. Giulia Conti dirige l'ufficio acquisti di Tecnoservizi Srl.",
  "Contratto rinnovato a Castelvetro con Mario Rossi e Giulia Conti. Il progetto Orione riguarda la Banca d'Italia.",
];

describe("collection settings and the knowledge graph in the browser", () => {
  let suite: BrowserSuite;
  const opened: AppPage[] = [];

  beforeAll(async () => {
    // Slow enough to act while files are still processing.
    suite = await startBrowserSuite({ timeScale: 0.5 });
  }, 300_000);

  afterEach(async () => {
    for (const app of opened.splice(0)) await app.close();
  });

  afterAll(async () => {
    await suite?.close();
  });

  async function signedIn(
    name: string,
    email: string,
    collectionName: string,
    path: (id: string) => string,
  ): Promise<{ app: AppPage; box: BoxClient; id: string; token: string }> {
    const { link, token } = await suite.signInToken(name, email, { boxAdress: suite.devbox.boxUrl });
    const box = boxClient(suite.devbox.boxUrl, token);
    const id = await addCollection(box, collectionName);
    const app = await suite.open({ initialLink: link, path: path(id), storage: { boxAddress: suite.devbox.boxUrl } });
    opened.push(app);
    await app.page.locator(SHELL).waitFor();
    return { app, box, id, token };
  }

  const upload = (token: string, collection: string, files: [string, string][]) =>
    uploadTexts(suite.devbox.boxUrl, token, collection, files);

  it("analyses three processed text files: Analyze, the progress, then their entities in the panel", async () => {
    const { app, id, token } = await signedIn(
      "Giulia Neri",
      "giulia@example.com",
      "Fornitori",
      (id) => `/dc/vector/${id}`,
    );
    const { page } = app;
    await page.getByRole("heading", { level: 1, name: "Fornitori" }).waitFor();
    await upload(
      token,
      id,
      NOTES.map((text, i) => [`nota-${i + 1}.txt`, text]),
    );

    const card = page.getByRole("region", { name: "Graph Analysis" });
    await card.getByRole("button", { name: "Analyze" }).waitFor(SETTLE);
    await card.getByText('Click "Analyze" to begin').waitFor();
    await page.screenshot({ path: join(screenshotDir, "graph-card.png") });
    await card.getByRole("button", { name: "Analyze" }).click();

    // While the analysis runs the card gives way to the page's progress panel.
    await page.locator('[data-slot="file-progress"]').waitFor(SETTLE);
    await page.screenshot({ path: join(screenshotDir, "graph-running.png") });

    await card.getByRole("button", { name: "View Details" }).waitFor(SETTLE);
    expect(await card.locator('[data-slot="graph-tiles"] dd').allTextContents()).toEqual([
      "2",
      "3",
      "3",
      expect.any(String),
    ]);
    await card.getByRole("button", { name: "View Details" }).click();

    const panel = page.getByRole("region", { name: "Graph Analysis" });
    await panel.getByRole("heading", { name: "Analysis Details (Graph Analysis)" }).waitFor();
    const entities = panel.locator('[data-slot="top-entities"] li');
    await entities.first().waitFor();
    const listed = await entities.allTextContents();
    expect(listed.slice(0, 3)).toEqual([
      "Giulia Conti(person)3",
      "Mario Rossi(person)3",
      "Tecnoservizi Srl(organization)2",
    ]);
    expect(listed).toHaveLength(8);
    expect(await panel.locator('[data-slot="graph-summary-text"] strong').allTextContents()).toContain("Giulia Conti");
    await panel.getByText(/^Completed /).waitFor();
    await page.screenshot({ path: join(screenshotDir, "graph-panel.png"), fullPage: true });

    // The graph view: drawn in its worker; a search finds a node and shows its neighbours and sentences.
    const view = panel.locator('[data-slot="graph-view"]');
    await view.locator('[data-slot="graph-canvas"][data-drawn] canvas').waitFor(SETTLE);
    // The layout of a graph this small runs for 1.5 s; the search then centres a node at rest.
    await page.waitForTimeout(2_000);
    await view.getByLabel("Search the graph").fill("giulia");
    await view.getByLabel("Search the graph").press("Enter");
    const neighbours = view.locator('[data-slot="graph-neighbours"] li');
    await neighbours.first().waitFor();
    expect(await neighbours.first().textContent()).toBe(
      "Mario Rossi ×2Rossi incontra Giulia Conti a Milano ogni settimana." +
        "Contratto rinnovato a Castelvetro con Mario Rossi e Giulia Conti.",
    );
    await view.scrollIntoViewIfNeeded();
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(screenshotDir, "graph-view.png"), fullPage: true });

    // Clicks on the drawing: empty ground lets the node go; the node, now in the middle, is chosen.
    const drawing = view.locator('[data-slot="graph-canvas"]');
    const aside = view.getByRole("complementary", { name: "Neighbours" });
    await drawing.click({ position: { x: 3, y: 3 } });
    await aside.getByText("Click an entity or search one to see its neighbours.").waitFor();
    const middle = await drawing.boundingBox();
    await drawing.click({ position: { x: middle!.width / 2, y: middle!.height / 2 } });
    await aside.getByText("Giulia Conti", { exact: true }).waitFor();
    expect(await neighbours.count()).toBeGreaterThan(0);
  });

  it("checks and syncs a folder, refuses deleting while files process, and deletes once confirmed", async () => {
    const { app, box, id, token } = await signedIn(
      "Marco Blu",
      "marco@example.com",
      "Da eliminare",
      (id) => `/dc/vector/${id}/settings`,
    );
    const { page } = app;
    await page.getByRole("heading", { name: "Vector DB Settings" }).waitFor();
    expect(await page.getByLabel("Name").inputValue()).toBe("Da eliminare");

    const share = join(suite.devbox.dataDir, "boxfs", "shared", "e2e-cartella");
    mkdirSync(share, { recursive: true });
    writeFileSync(join(share, "a.txt"), "Primo documento di Marco Blu a Torino.");
    writeFileSync(join(share, "b.txt"), "x".repeat(3000));
    await page.getByLabel("Folder to check").fill("/shared/e2e-cartella");
    await page.getByRole("button", { name: "Check folder" }).click();
    await page.getByText("Folder found of 3KB with 2 files").waitFor(SETTLE);
    await page.screenshot({ path: join(screenshotDir, "vector-settings.png"), fullPage: true });

    // Sync starts the files' processing: deleting now is refused and brings the user back.
    await page.getByRole("button", { name: "Sync folder" }).click();
    await page.getByText("Sincronizzazione avviata: 2 file").waitFor(SETTLE);
    await expect
      .poll(async () => (await box.query<{ fileInTotal: number }>("vector.getStats", id)).fileInTotal, SETTLE)
      .toBe(2);
    await upload(token, id, [["lungo.txt", NOTES.join("\n\n").repeat(20)]]);
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText(/"Da eliminare" and its \d+ files will be deleted/).waitFor(SETTLE);
    await dialog.getByRole("button", { name: "Delete" }).click();
    await page.getByText("You can't delete this vector DB because while file is loading.").waitFor(SETTLE);
    await expect.poll(() => app.pathname(), SETTLE).toBe(`/dc/vector/${id}`);
    expect(await box.query("vector.get", id)).toMatchObject({ id });

    // Once all is processed the confirmed deletion goes through.
    // (a file's knowledge-graph phase comes after it counts as completed)
    await expect
      .poll(async () => {
        const listing = await box.query<{ graphragStatus: string }[]>("vector.getFolderAndFile", {
          collection: id,
          folder: [`/dataai/${id}`],
        });
        return listing.map((e) => e.graphragStatus);
      }, SETTLE)
      .toEqual(["completed", "completed", "completed"]);
    await page.getByRole("link", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Vector DB Settings" }).waitFor(SETTLE);
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await dialog.getByText('"Da eliminare" and its 3 files will be deleted. This cannot be undone.').waitFor(SETTLE);
    await dialog.getByRole("button", { name: "Delete" }).click();
    await page.getByText("Vector database deleted successfully").waitFor(SETTLE);
    expect(app.pathname()).toBe("/dc");
    expect(await box.query("vector.get", id)).toBeNull();
  });
});
