import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { addCollection, boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const SHELL = '[data-slot="main-area"]';
const SETTLE = { timeout: 20_000, interval: 200 };

interface ListingEntry {
  name: string;
  isDir: boolean;
  status: string;
  client_id?: string | null;
}

describe("the Dynamic Context in the browser", () => {
  let suite: BrowserSuite;
  let scratch: string;
  const opened: AppPage[] = [];

  beforeAll(async () => {
    suite = await startBrowserSuite();
    scratch = mkdtempSync(join(tmpdir(), "orvanta-context-e2e-"));
  }, 300_000);

  afterEach(async () => {
    for (const app of opened.splice(0)) await app.close();
  });

  afterAll(async () => {
    await suite?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  /** A signed-in user whose recorded box address is devbox's box, on the hub. */
  async function openHub(name: string, email: string): Promise<{ app: AppPage; box: BoxClient }> {
    const { link, token } = await suite.signInToken(name, email, { boxAdress: suite.devbox.boxUrl });
    const app = await suite.open({
      initialLink: link,
      path: "/dc",
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    await app.page.locator(SHELL).waitFor();
    return { app, box: boxClient(suite.devbox.boxUrl, token) };
  }

  async function listing(box: BoxClient, collection: string, sub?: string): Promise<ListingEntry[]> {
    const folder = [`/dataai/${collection}`, ...(sub ? [sub] : [])];
    return box.query<ListingEntry[]>("vector.getFolderAndFile", { collection, folder });
  }

  function writeTree(root: string, files: Record<string, string>): void {
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(join(root, path, ".."), { recursive: true });
      writeFileSync(join(root, path), text);
    }
  }

  it("creates a collection from the hub and uploads a folder with a sub-folder, every file reaching completed", async () => {
    const { app, box } = await openHub("Marta Conti", "marta@example.com");
    const { page } = app;
    await page.getByText("Welcome to your workspace!").waitFor();
    await page.screenshot({ path: join(screenshotDir, "hub-empty.png") });

    await page.getByRole("button", { name: "Create", exact: true }).click();
    await page.getByRole("menuitem", { name: /Folder/ }).click();
    await page.waitForURL((url) => url.pathname.startsWith("/dc/vector/"));
    const collection = app.pathname().split("/").pop()!;
    await page.getByRole("heading", { level: 1, name: /^New Folder / }).waitFor();

    const folder = join(scratch, "docs");
    writeTree(folder, {
      "a.txt": "Il contratto di fornitura scade a marzo.",
      "b.txt": "Le fatture del secondo trimestre sono pagate.",
      "sub/c.txt": "Verbale della riunione del consiglio.",
    });
    await page.getByRole("button", { name: "Upload Files" }).first().click();
    await page.getByRole("menuitem", { name: /Select Folder/ }).waitFor();
    await page.getByTestId("upload-folder-input").setInputFiles(folder);

    // The box's listing of the collection shows the chosen folder, then every file in it done.
    await page.locator('[data-slot="listing-entry"][data-status="completed"]', { hasText: "docs" }).waitFor({
      timeout: 30_000,
    });
    await expect
      .poll(
        async () =>
          (await listing(box, collection, "docs"))
            .map((e) => [e.name, e.isDir, e.status])
            .sort((a, b) => String(a[0]).localeCompare(String(b[0]))),
        SETTLE,
      )
      .toEqual([
        ["a.txt", false, "completed"],
        ["b.txt", false, "completed"],
        ["sub", true, "completed"],
      ]);
    expect((await listing(box, collection, "docs/sub")).map((e) => [e.name, e.status])).toEqual([
      ["c.txt", "completed"],
    ]);
    // Each file carries the id the client gave it.
    const ids = (await listing(box, collection, "docs")).filter((e) => !e.isDir).map((e) => e.client_id ?? "");
    expect(ids.every((id) => /^upload-\d+-\d-[0-9a-z]+$/.test(id))).toBe(true);

    // Back on the hub, the new collection is a card.
    await page.goto(`${suite.site.url}/dc`);
    await page.locator('[data-slot="hub-card"]').first().waitFor();
    expect(await page.getByRole("region", { name: "Folders (1)" }).isVisible()).toBe(true);
  });

  it("creates a document template from the hub and opens it", async () => {
    const { app, box } = await openHub("Paolo Greco", "paolo@example.com");
    const { page } = app;
    await page.getByText("Welcome to your workspace!").waitFor();
    await page.getByRole("button", { name: "Create your first item" }).click();
    await page.getByRole("menuitem", { name: /Document Template/ }).click();
    await page.waitForURL((url) => url.pathname.startsWith("/dc/documentemplate/"));
    const id = app.pathname().split("/").pop();
    const all = await box.query<{ id: string; name: string }[]>("docTemplate.getAll");
    expect(all.map((t) => [t.id, t.name])).toEqual([[id, "Nuovo Document Template senza nome"]]);
  });

  it("keeps a refused file listed as failed until Retry gets it in, and shows real progress on the way", async () => {
    const { app, box } = await openHub("Sara Fabbri", "sara@example.com");
    const { page } = app;
    const createdId = await addCollection(box, "Archivio", { desc: "Documenti di prova" });
    // A picture stored through a signed address; the collection records only its storage key.
    const signed = await box.mutate<{ url: string; method?: string }>("storage.generateV4UploadSignedUrl", {
      name: createdId,
      path: "vectorImage/",
      contentType: "image/png",
    });
    const stored = await fetch(signed.url, {
      method: signed.method ?? "PUT",
      headers: { "Content-Type": "image/png" },
      body: readFileSync(join(import.meta.dirname, "../../ui/assets/icons/128x128.png")),
    });
    expect(stored.ok).toBe(true);
    await box.mutate("vector.update", {
      id: createdId,
      name: "Archivio",
      desc: "Documenti di prova",
      image: `vectorImage/${createdId}`,
    });
    await box.mutate("docTemplate.add", { name: "Relazione trimestrale", desc: "Per il consiglio di amministrazione" });

    await page.goto(`${suite.site.url}/dc`);
    await page.getByRole("link", { name: /Archivio/ }).waitFor();
    await page.getByRole("link", { name: /Relazione trimestrale/ }).waitFor();
    const picture = page.getByRole("link", { name: /Archivio/ }).locator("img");
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.naturalWidth), SETTLE).toBeGreaterThan(0);
    await page.screenshot({ path: join(screenshotDir, "hub-records.png") });
    await page.getByRole("link", { name: /Archivio/ }).click();
    await page.getByRole("heading", { level: 1, name: "Archivio" }).waitFor();

    // The box refuses the next upload.
    const armed = await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ target: "/api/upload", status: 500, message: "disk full" }),
    });
    expect(armed.ok).toBe(true);
    const refused = join(scratch, "relazione.txt");
    writeFileSync(refused, "Relazione annuale: ricavi in crescita.\n".repeat(40_000));
    await page.getByTestId("upload-files-input").setInputFiles(refused);

    const failed = page.locator('[data-slot="upload-entry"][data-status="failed"]');
    await failed.waitFor();
    expect(await failed.textContent()).toContain('Upload failed: 500 Internal Server Error - {"error":"disk full"}');
    expect(await page.getByRole("button", { name: "Upload Files" }).first().isVisible()).toBe(true);
    await page.screenshot({ path: join(screenshotDir, "upload-failed.png") });

    // The retry goes out slowly (upload throttled to 256 KiB/s), so its progress is seen climbing.
    const cdp = await app.context.newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: 256 * 1024,
    });
    await failed.getByRole("button", { name: "Retry" }).click();
    await page.getByRole("button", { name: "Uploading 1/1" }).waitFor();
    const shown = page.locator('[data-slot="upload-entry"][data-status="uploading"]');
    await expect
      .poll(async () => Number(/(\d+)%/.exec((await shown.textContent()) ?? "")?.[1] ?? 0), SETTLE)
      .toBeGreaterThan(10);
    await page.screenshot({ path: join(screenshotDir, "upload-in-progress.png") });
    const midway = Number(/(\d+)%/.exec((await shown.textContent()) ?? "")?.[1]);
    expect(midway).toBeLessThan(100);
    await cdp.send("Network.emulateNetworkConditions", {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: -1,
    });

    await page.locator('[data-slot="listing-entry"][data-status="completed"]', { hasText: "relazione.txt" }).waitFor({
      timeout: 30_000,
    });
    expect(await page.locator('[data-slot="upload-entry"]').count()).toBe(0);
    expect((await listing(box, createdId)).map((e) => [e.name, e.status])).toEqual([["relazione.txt", "completed"]]);
  });

  it("asks before leaving during a batch, and after a reload lists the cut-short file as interrupted to choose again", async () => {
    const { app, box } = await openHub("Elena Riva", "elena@example.com");
    const { page } = app;
    const createdId = await addCollection(box, "Verbali");
    await page.goto(`${suite.site.url}/dc/vector/${createdId}`);
    await page.getByRole("heading", { level: 1, name: "Verbali" }).waitFor();

    const cdp = await app.context.newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: 64 * 1024,
    });
    const slow = join(scratch, "verbale.txt");
    writeFileSync(slow, "Verbale della seduta.\n".repeat(100_000));
    // A click first: the leave confirmation needs the user to have touched the page.
    await page.getByRole("heading", { level: 1, name: "Verbali" }).click();
    await page.getByTestId("upload-files-input").setInputFiles(slow);
    await page.getByRole("button", { name: "Uploading 1/1" }).waitFor();

    const dialogs: string[] = [];
    page.on("dialog", (dialog) => {
      dialogs.push(dialog.type());
      void dialog.accept();
    });
    // The state is saved after a second of quiet (progress pauses between throttled chunks) or as the page goes.
    await page.reload();
    expect(dialogs).toEqual(["beforeunload"]);

    const interrupted = page.locator('[data-slot="upload-entry"][data-status="interrupted"]');
    await interrupted.waitFor();
    expect(await interrupted.textContent()).toContain("verbale.txt");
    await page.screenshot({ path: join(screenshotDir, "upload-interrupted.png") });
    expect(await page.getByRole("button", { name: "Upload Files" }).first().isVisible()).toBe(true);

    await cdp.send("Network.emulateNetworkConditions", {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: -1,
    });
    await interrupted.getByLabel("Choose verbale.txt again").setInputFiles(slow);
    await page.locator('[data-slot="listing-entry"][data-status="completed"]', { hasText: "verbale.txt" }).waitFor({
      timeout: 30_000,
    });
    expect(await page.locator('[data-slot="upload-entry"]').count()).toBe(0);
  });
});
