import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const DOCUMENT = '[aria-label="Main content area, start typing to enter text."]';
const SETTLE = { timeout: 15_000, interval: 100 };

interface StoredDocument {
  id: string;
  name: string;
  data: string;
  modelId: string | null;
}

describe("the editor in the browser", () => {
  let suite: BrowserSuite;
  const opened: AppPage[] = [];

  beforeAll(async () => {
    // The copilot writes at the box's own pace, so a stop lands in the middle of an answer.
    suite = await startBrowserSuite({ timeScale: 1 });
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

  async function openSignedIn(name: string, email: string, path = "/"): Promise<{ app: AppPage; box: BoxClient }> {
    const { link, token } = await suite.signInToken(name, email);
    const app = await suite.open({
      initialLink: link,
      path,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    return { app, box: boxClient(suite.devbox.boxUrl, token) };
  }

  async function armFailure(target: string, status: number, message: string): Promise<void> {
    const response = await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ target, status, message }),
    });
    expect(response.ok).toBe(true);
  }

  const editorId = (page: Page) => new URL(page.url()).pathname.split("/")[3];
  const saveStatus = (page: Page) => page.locator('[data-slot="save-status"]').getAttribute("data-status");

  it("a blank document: typed text is saved to the box by itself and is there after a reload", async () => {
    const { app, box } = await openSignedIn("Anna Verdi", "anna@example.com", "/inter/editor");
    const { page } = app;
    await page.getByRole("button", { name: /Blank/ }).waitFor();
    await page.screenshot({ path: join(screenshotDir, "editor-create.png") });
    await page.getByRole("button", { name: /Blank/ }).click();
    await page.waitForURL((url) => /^\/inter\/editor\/[^/]+$/.test(url.pathname));
    const id = editorId(page);
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe("Nuovo documento senza nome");

    const doc = page.locator(DOCUMENT);
    await doc.click();
    await page.keyboard.type("Prima riga del documento");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Seconda riga");
    await expect
      .poll(async () => (await box.query<StoredDocument>("editor.get", id)).data, SETTLE)
      .toBe("<p>Prima riga del documento</p><p>Seconda riga</p>");
    await expect.poll(() => saveStatus(page), SETTLE).not.toBe("saving");

    await page.reload();
    await page.locator(DOCUMENT).waitFor();
    expect(await page.locator(`${DOCUMENT} > p`).allInnerTexts()).toEqual(["Prima riga del documento", "Seconda riga"]);

    // Leaving right after typing, before the quiet interval is over: the text is saved first.
    await page.locator(DOCUMENT).click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" e poi via");
    await page.getByRole("button", { name: "Impostazioni" }).click();
    await page.waitForURL((url) => url.pathname.endsWith("/settings"));
    await expect
      .poll(async () => (await box.query<StoredDocument>("editor.get", id)).data, SETTLE)
      .toBe("<p>Prima riga del documento</p><p>Seconda riga e poi via</p>");
  });

  it("an autosave refused by the box says so, keeps the text and lands on retry", async () => {
    const { box } = await openSignedIn("Marco Blu", "marco@example.com");
    const { id } = await box.mutate<{ id: string }>("editor.createBlank", { title: "Da salvare" });
    await box.mutate("editor.update", { id, data: "<p>Inizio</p>" });
    const { app } = await openSignedIn("Marco Blu", "marco@example.com", `/inter/editor/${id}`);
    const { page } = app;
    await page.locator(DOCUMENT).waitFor();

    await armFailure("editor.update", 503, "Box momentaneamente occupata");
    await page.locator(DOCUMENT).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" e poi il resto");
    const indicator = page.locator('[data-slot="save-status"][data-status="error"]');
    await indicator.waitFor({ timeout: 15_000 });
    expect(await indicator.getAttribute("title")).toBe("Box momentaneamente occupata");
    expect(await page.locator(DOCUMENT).innerText()).toBe("Inizio e poi il resto");
    expect((await box.query<StoredDocument>("editor.get", id)).data).toBe("<p>Inizio</p>");

    await indicator.click();
    await expect
      .poll(async () => (await box.query<StoredDocument>("editor.get", id)).data, SETTLE)
      .toBe("<p>Inizio e poi il resto</p>");
    await expect.poll(() => saveStatus(page), SETTLE).toMatch(/saved|idle/);
  });

  it("AI help streams a rewrite into the selection; a stop keeps what arrived", async () => {
    const { box } = await openSignedIn("Sara Gialli", "sara@example.com");
    const { id } = await box.mutate<{ id: string }>("editor.createBlank", { title: "Con AI" });
    const first =
      "Il progetto riguarda la nuova biblioteca del quartiere che apre a settembre con sale studio e spazi per bambini";
    const second =
      "La caffetteria e il piccolo auditorium ospiteranno incontri e presentazioni di libri aperti a tutti i residenti della zona";
    // The box's scripted answer to "make it longer".
    const longer = (text: string) =>
      `${text}. Per esempio, lo si vede bene nei casi concreti, che mostrano perché conta.`;
    await box.mutate("editor.update", {
      id,
      data:
        `<h2>Piano</h2><p>Resta com'è.</p><p>${first}</p><p>${second}</p>` +
        '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p>Bozza</p></li><li data-type="taskItem" data-checked="false"><p>Revisione</p></li></ul>' +
        "<table><tbody><tr><th><p>Voce</p></th><th><p>Costo</p></th></tr><tr><td><p>Sala</p></td><td><p>1200</p></td></tr></tbody></table>",
    });
    const { app } = await openSignedIn("Sara Gialli", "sara@example.com", `/inter/editor/${id}`);
    const { page } = app;
    const paragraphs = page.locator(`${DOCUMENT} > p`);
    await paragraphs.nth(2).waitFor();
    const progress = page.locator('[data-slot="ai-progress"]');
    const aiButton = page.getByRole("button", { name: "AI", exact: true });

    // Every text the paragraph shows while the answer arrives.
    await page.evaluate((selector) => {
      const seen: string[] = [];
      (window as unknown as { seen: string[] }).seen = seen;
      const root = document.querySelector(selector)!;
      new MutationObserver(() => {
        const text = root.querySelectorAll(":scope > p")[1]?.textContent ?? "";
        if (seen.at(-1) !== text) seen.push(text);
      }).observe(root, { subtree: true, childList: true, characterData: true });
    }, DOCUMENT);

    await paragraphs.nth(1).click({ clickCount: 3 });
    await aiButton.click();
    await page.getByRole("menuitem", { name: "Rendi più lungo" }).click();
    await progress.waitFor();
    await progress.waitFor({ state: "hidden", timeout: 20_000 });
    expect(await paragraphs.nth(1).innerText()).toBe(longer(first));
    const seen = await page.evaluate(() => (window as unknown as { seen: string[] }).seen);
    // The placeholder first, then the answer growing piece by piece.
    expect(seen).toContain("•••");
    const arrived = seen.slice(seen.indexOf("•••") + 1);
    expect(arrived.length).toBeGreaterThan(5);
    for (const text of arrived) expect(longer(first).startsWith(text)).toBe(true);
    expect(await paragraphs.nth(0).innerText()).toBe("Resta com'è.");

    // The next paragraph, stopped after the first pieces: what arrived stays, nothing more comes.
    await paragraphs.nth(2).click({ clickCount: 3 });
    await aiButton.click({ timeout: 10_000 });
    await page.getByRole("menuitem", { name: "Rendi più lungo" }).click();
    await expect.poll(async () => (await paragraphs.nth(2).innerText()).split(/\s+/).length, SETTLE).toBeGreaterThan(3);
    await page.screenshot({ path: join(screenshotDir, "editor-ai-streaming.png") });
    await page.getByRole("button", { name: "Stop" }).click();
    await progress.waitFor({ state: "hidden" });
    const kept = await paragraphs.nth(2).innerText();
    expect(kept).not.toContain("•••");
    expect(longer(second).startsWith(kept)).toBe(true);
    expect(kept.length).toBeLessThan(longer(second).length);
    await expect
      .poll(async () => (await box.query<StoredDocument>("editor.get", id)).data, SETTLE)
      .toContain(`<p>${kept.trimEnd()}`);
    expect(await paragraphs.nth(2).innerText()).toBe(kept);

    // The editor with its table, task list and the AI menu open, for a look.
    await paragraphs.nth(0).click({ clickCount: 3 });
    await aiButton.click({ timeout: 10_000 });
    await page.getByRole("menuitem", { name: "Prompt personalizzato..." }).waitFor();
    await page.screenshot({ path: join(screenshotDir, "editor-ai-menu.png") });
    await page.keyboard.press("Escape");

    // A right-click on selected text opens the AI menu instead of the browser's.
    await paragraphs.nth(0).click({ clickCount: 3 });
    await paragraphs.nth(0).click({ button: "right" });
    const menu = page.getByRole("menu", { name: "AI Assistant" });
    await menu.waitFor();
    expect(await menu.getByRole("menuitem").allInnerTexts()).toEqual([
      "Migliora testo",
      "Correggi ortografia",
      "Rendi più breve",
      "Rendi più lungo",
      "Semplifica",
      "Tono professionale",
    ]);
    await page.mouse.click(5, 400);
    await menu.waitFor({ state: "hidden" });
  });

  it("settings rename the document and delete it after a confirmation", async () => {
    const { box } = await openSignedIn("Luca Rosa", "luca.rosa@example.com");
    const { id } = await box.mutate<{ id: string }>("editor.createBlank", { title: "Vecchio nome" });
    const { app } = await openSignedIn("Luca Rosa", "luca.rosa@example.com", `/inter/editor/${id}/settings`);
    const { page } = app;
    const name = page.getByLabel("Name");
    await expect.poll(() => name.inputValue(), SETTLE).toBe("Vecchio nome");
    await name.fill("Relazione finale");
    await page.getByRole("button", { name: "Save" }).click();
    await expect
      .poll(async () => (await box.query<StoredDocument>("editor.get", id)).name, SETTLE)
      .toBe("Relazione finale");
    expect((await box.query<StoredDocument>("editor.get", id)).modelId).toBeNull();
    await page.screenshot({ path: join(screenshotDir, "editor-settings.png") });

    await page.getByRole("button", { name: "DELETE" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name: "Annulla" }).click();
    expect(await box.query<StoredDocument | null>("editor.get", id)).not.toBeNull();
    await page.getByRole("button", { name: "DELETE" }).click();
    await dialog.getByRole("button", { name: "Elimina" }).click();
    await page.waitForURL((url) => url.pathname === "/");
    expect(await box.query<StoredDocument | null>("editor.get", id)).toBeNull();
  });
});
