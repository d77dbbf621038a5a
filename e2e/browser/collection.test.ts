import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { addCollection, boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const SHELL = '[data-slot="main-area"]';
const SETTLE = { timeout: 30_000, interval: 200 };

/** What the page showed over time: each card's phase and strip text, and the panel's legend. */
interface Seen {
  cards: string[];
  panel: string[];
}

describe("the collection page in the browser", () => {
  let suite: BrowserSuite;
  let scratch: string;
  const opened: AppPage[] = [];

  beforeAll(async () => {
    // Slow enough to see every phase of a file go by, quick enough for a test.
    suite = await startBrowserSuite({ timeScale: 0.25 });
    scratch = mkdtempSync(join(tmpdir(), "orvanta-collection-e2e-"));
  }, 300_000);

  afterEach(async () => {
    for (const app of opened.splice(0)) await app.close();
  });

  afterAll(async () => {
    await suite?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  async function openCollection(
    name: string,
    email: string,
    collectionName: string,
  ): Promise<{ app: AppPage; box: BoxClient; id: string }> {
    const { link, token } = await suite.signInToken(name, email, { boxAdress: suite.devbox.boxUrl });
    const box = boxClient(suite.devbox.boxUrl, token);
    const id = await addCollection(box, collectionName);
    const app = await suite.open({
      initialLink: link,
      path: `/dc/vector/${id}`,
      storage: { boxAddress: suite.devbox.boxUrl },
    });
    opened.push(app);
    await app.page.locator(SHELL).waitFor();
    await app.page.getByRole("heading", { level: 1, name: collectionName }).waitFor();
    return { app, box, id };
  }

  function write(path: string, text: string): string {
    mkdirSync(join(path, ".."), { recursive: true });
    writeFileSync(path, text);
    return path;
  }

  /** A text of about `pages` pages of the box's paging. */
  function pagesOf(pages: number, words: string): string {
    return Array.from({ length: pages }, (_, i) =>
      `Pagina ${i + 1}. ${words}\n`.repeat(Math.ceil(2900 / words.length)),
    ).join("\n\n");
  }

  async function watch(app: AppPage): Promise<void> {
    await app.page.evaluate(() => {
      const seen = { cards: new Set<string>(), panel: new Set<string>() };
      (window as unknown as { __seen: typeof seen }).__seen = seen;
      const record = () => {
        for (const card of document.querySelectorAll("article[aria-label]")) {
          const strip = card.querySelector('[data-slot="strip-text"]')?.textContent ?? "";
          seen.cards.add(
            `${card.getAttribute("aria-label")}|${card.getAttribute("data-status")}|${card.getAttribute("data-phase")}|${strip}`,
          );
        }
        const legend = document.querySelector('[data-slot="file-progress"]');
        if (legend) seen.panel.add(legend.textContent ?? "");
      };
      new MutationObserver(record).observe(document.body, {
        subtree: true,
        childList: true,
        attributes: true,
        characterData: true,
      });
      record();
    });
  }

  async function seen(app: AppPage): Promise<Seen> {
    return app.page.evaluate(() => {
      const s = (window as unknown as { __seen: { cards: Set<string>; panel: Set<string> } }).__seen;
      return { cards: [...s.cards], panel: [...s.panel] };
    });
  }

  it("uploads three files and a damaged one: both phases go by to completed, the panel counts along, the damaged file fails", async () => {
    const { app, box, id } = await openCollection("Giulia Neri", "giulia@example.com", "Contratti");
    const { page } = app;
    await page.getByText("No files uploaded yet").waitFor();
    await watch(app);

    const files = [
      write(join(scratch, "three", "fornitura.txt"), pagesOf(4, "Il contratto con Rossi Srl scade a Milano.")),
      write(join(scratch, "three", "fatture.txt"), pagesOf(3, "Le fatture di Bianchi Spa sono pagate a Torino.")),
      write(join(scratch, "three", "verbale.txt"), pagesOf(2, "Verbale del consiglio di Verdi Holding a Roma.")),
      write(join(scratch, "three", "rotto.pdf"), "%PDF-1.4\nthis is not really a pdf\n%%EOF"),
    ];
    await page.getByTestId("empty-upload-files-input").setInputFiles(files);

    // Mid-way: some file in the knowledge-graph phase.
    await page.locator('article[data-phase="graphrag"]').first().waitFor({ timeout: 30_000 });
    await page.screenshot({ path: join(screenshotDir, "collection-processing.png") });

    const card = (name: string) => page.getByRole("article", { name });
    for (const name of ["fornitura.txt", "fatture.txt", "verbale.txt"]) {
      await expect
        .poll(
          async () => [
            await card(name).getAttribute("data-status"),
            await card(name).locator('[data-kind="graph"]').getAttribute("data-value"),
          ],
          SETTLE,
        )
        .toEqual(["completed", "completed"]);
    }
    await expect.poll(() => card("rotto.pdf").getAttribute("data-status"), SETTLE).toBe("failed");
    // The badges follow once the listing is read again after the failure.
    await expect
      .poll(() => card("rotto.pdf").locator('[data-kind="search"]').getAttribute("data-value"), SETTLE)
      .toBe("failed");
    await page.locator('[data-slot="file-progress"]').waitFor({ state: "detached", timeout: 30_000 });
    await page.screenshot({ path: join(screenshotDir, "collection-finished.png") });

    const { cards, panel } = await seen(app);
    for (const name of ["fornitura.txt", "fatture.txt", "verbale.txt"]) {
      const mine = cards.filter((c) => c.startsWith(`${name}|`));
      expect(mine.some((c) => c.includes("|uploading|upload|Uploading • "))).toBe(true);
      expect(mine.some((c) => /\|processing\|colpali\|Analyzing • Page \d+\/\d+$/.test(c))).toBe(true);
      expect(
        mine.some((c) => /\|processing\|graphrag\|Building Graph • \d+ entities, \d+ relationships$/.test(c)),
      ).toBe(true);
    }
    // The panel's completed count went up on the way.
    const completedCounts = new Set(panel.map((text) => Number(/(\d+) completed/.exec(text)?.[1])));
    expect(completedCounts.has(0)).toBe(true);
    expect([...completedCounts].some((n) => n >= 1)).toBe(true);
    expect(await page.getByText("4 files", { exact: true }).isVisible()).toBe(true);

    const listing = await box.query<{ name: string; status: string }[]>("vector.getFolderAndFile", {
      collection: id,
      folder: [`/dataai/${id}`],
    });
    expect(listing.map((e) => [e.name, e.status]).sort()).toEqual([
      ["fatture.txt", "completed"],
      ["fornitura.txt", "completed"],
      ["rotto.pdf", "failed"],
      ["verbale.txt", "completed"],
    ]);
    // Only the socket's events read the listing again: no polling once all is quiet.
    const reads: string[] = [];
    page.on("request", (request) => {
      if (request.url().includes("vector.getFolderAndFile")) reads.push(request.url());
    });
    await page.waitForTimeout(3000);
    expect(reads).toEqual([]);
  });

  it("goes into a sub-folder and back by the breadcrumbs, and filters by name", async () => {
    const { app } = await openCollection("Luca Ferri", "luca@example.com", "Archivio");
    const { page } = app;
    const root = join(scratch, "archivio");
    write(join(root, "a.txt"), "Primo documento.");
    write(join(root, "sub", "b.txt"), "Secondo documento.");
    write(join(root, "sub", "deep", "c.txt"), "Terzo documento.");
    await page.getByTestId("empty-upload-folder-input").setInputFiles(root);

    const folderRow = page.locator('[data-slot="listing-entry"][data-status="completed"]', { hasText: "archivio" });
    await folderRow.waitFor({ timeout: 30_000 });
    await folderRow.getByRole("button", { name: "archivio" }).click();
    await page.getByRole("article", { name: "a.txt" }).waitFor();
    const crumbs = page.getByRole("navigation", { name: "Breadcrumb" });
    expect(await crumbs.getByRole("button").allTextContents()).toEqual(["/", "archivio"]);

    await page.getByRole("article", { name: "sub" }).getByRole("button", { name: "sub" }).click();
    await page.getByRole("article", { name: "b.txt" }).waitFor();
    await page.getByRole("article", { name: "deep" }).waitFor();
    expect(await crumbs.getByRole("button").allTextContents()).toEqual(["/", "archivio", "sub"]);

    await page.getByPlaceholder("Cerca un file").fill("B.T");
    // Files of deeper folders uploaded in this page's life may still be listed beside the box's rows.
    await page.getByText(/^1 file \(filtered from \d+\)$/).waitFor();
    expect(
      await page.locator("article[aria-label]").evaluateAll((cards) => cards.map((c) => c.getAttribute("aria-label"))),
    ).toEqual(["b.txt"]);
    await page.getByPlaceholder("Cerca un file").fill("");

    await crumbs.getByRole("button", { name: "archivio" }).click();
    await page.getByRole("article", { name: "a.txt" }).waitFor();
    expect(await page.getByRole("article", { name: "b.txt" }).count()).toBe(0);
    await crumbs.getByRole("button", { name: "/" }).click();
    await page.getByRole("article", { name: "archivio" }).waitFor();
    expect(await crumbs.count()).toBe(0);
  });

  it("opens a file at a short-lived address the box signs, which the browser opens without a header", async () => {
    const { app, id } = await openCollection("Elena Riva", "elena@example.com", "Da aprire");
    const { page } = app;
    await page
      .getByTestId("empty-upload-files-input")
      .setInputFiles(write(join(scratch, "aprire", "nota.txt"), "Nota da aprire."));
    const card = page.getByRole("article", { name: "nota.txt" });
    await page.locator('[data-slot="listing-entry"][data-status="completed"]', { hasText: "nota.txt" }).waitFor({
      timeout: 30_000,
    });
    await card.getByRole("button", { name: "Open file" }).click();
    await expect.poll(async () => (await app.invoked()).filter((c) => c.cmd === "open_url").length, SETTLE).toBe(1);
    const url = String((await app.invoked()).find((c) => c.cmd === "open_url")!.args.url);
    expect(url).toMatch(new RegExp(`^${suite.devbox.boxUrl}/files/dataai/${id}/nota\\.txt\\?.*signature=`));
    const opened = await fetch(url);
    expect([opened.status, await opened.text()]).toEqual([200, "Nota da aprire."]);
    expect((await fetch(url.split("?")[0])).status).toBe(401);
  });

  it("renames the collection at once; the name survives a reload, and a refused rename puts the old one back", async () => {
    const { app, box, id } = await openCollection("Anna Costa", "anna@example.com", "Bozze");
    const { page } = app;

    await page.getByTitle("Edit name").click();
    const field = page.getByPlaceholder("Enter name...");
    await field.fill("Bozze 2026");
    await field.press("Enter");
    await page.getByRole("heading", { level: 1, name: "Bozze 2026" }).waitFor();
    await page.getByText("Folder name updated successfully").waitFor();
    await page.reload();
    await page.getByRole("heading", { level: 1, name: "Bozze 2026" }).waitFor();
    expect((await box.query<{ name: string }>("vector.get", id)).name).toBe("Bozze 2026");

    const armed = await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      // Every attempt, the client's own retries included.
      body: JSON.stringify({ target: "vector.update", status: 500, message: "database locked", count: 10 }),
    });
    expect(armed.ok).toBe(true);
    await page.getByTitle("Edit name").click();
    await page.getByPlaceholder("Enter name...").fill("Nome rifiutato");
    await page.getByTitle("Save").click();
    await page.getByText("Failed to update folder name").waitFor();
    await page.getByText("database locked").waitFor();
    await page.getByRole("heading", { level: 1, name: "Bozze 2026" }).waitFor();
    expect((await box.query<{ name: string }>("vector.get", id)).name).toBe("Bozze 2026");
    await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ reset: true }),
    });

    // Escape leaves without a call.
    await page.getByTitle("Edit name").click();
    await page.getByPlaceholder("Enter name...").fill("Mai salvato");
    await page.getByPlaceholder("Enter name...").press("Escape");
    await page.getByRole("heading", { level: 1, name: "Bozze 2026" }).waitFor();
  });

  it("shows the fallback for a collection that does not exist or is someone else's", async () => {
    const { app: owner, id } = await openCollection("Piero Sala", "piero@example.com", "Privata");
    await owner.close();
    for (const path of ["/dc/vector/does-not-exist", `/dc/vector/${id}`]) {
      const { link } = await suite.signInToken("Irene Gallo", "irene@example.com", { boxAdress: suite.devbox.boxUrl });
      const app = await suite.open({ initialLink: link, path, storage: { boxAddress: suite.devbox.boxUrl } });
      opened.push(app);
      await app.page.getByText("Vector non esistente o permessi mancanti per visualizzarlo").waitFor();
      expect(await app.page.locator('[data-slot="vector-page"]').count()).toBe(0);
    }
  });
});
