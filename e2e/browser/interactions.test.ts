import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { advanceClock, boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const SETTLE = { timeout: 15_000, interval: 100 };

interface StoredInteraction {
  id: string;
  name: string | null;
  loved: boolean;
}

describe("the interactions hub and the snapshot picker in the browser", () => {
  let suite: BrowserSuite;
  const opened: AppPage[] = [];
  let users = 0;

  beforeAll(async () => {
    suite = await startBrowserSuite();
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

  async function newUser(name: string): Promise<{ link: string; box: BoxClient }> {
    users += 1;
    const { link, token } = await suite.signInToken(name, `hub${users}@example.com`);
    return { link, box: boxClient(suite.devbox.boxUrl, token) };
  }

  async function open(link: string, path: string): Promise<Page> {
    const app = await suite.open({
      initialLink: link,
      path,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    return app.page;
  }

  async function createChat(box: BoxClient, name: string): Promise<string> {
    const id = await box.query<string>("chat.bson", null);
    await box.mutate("chat.createCustomChat", { id, name });
    await advanceClock(suite.devbox.boxUrl, 60_000);
    return id;
  }

  async function createDocument(box: BoxClient, name: string): Promise<string> {
    const { id } = await box.mutate<{ id: string }>("editor.createBlank", { title: name });
    await advanceClock(suite.devbox.boxUrl, 60_000);
    return id;
  }

  const card = (page: Page, name: string) =>
    page.locator('[data-slot="interaction-card"]', { hasText: name }).locator("..");
  const sectionOf = (page: Page, name: string) =>
    card(page, name).evaluate((el) => el.closest("[data-section]")?.getAttribute("data-section") ?? null);
  const heading = (page: Page, section: string) => page.locator(`h2[data-section="${section}"]`);
  const stored = async (box: BoxClient, id: string) =>
    (await box.query<StoredInteraction[]>("interaction.getAll")).find((i) => i.id === id);

  it("a user with no interactions reads both empty texts, and a search without results says so", async () => {
    const { link } = await newUser("Vuoto Bianchi");
    const page = await open(link, "/inter");
    await page.getByText("Nessuna interazione trovata").waitFor();
    expect(await page.getByText("Inizia una nuova chat o crea un nuovo editor").count()).toBe(1);
    expect(await page.locator("h1").textContent()).toBe("Le mie interazioni");

    await page.keyboard.press("/");
    await page.keyboard.type("zzz");
    await page.getByText('Nessun risultato per "zzz"').waitFor();
  });

  it("a chat and a document show; the heart moves a card without opening it and the box keeps it", async () => {
    const { link, box } = await newUser("Carla Neri");
    const chatId = await createChat(box, "Viaggio a Lisbona");
    const documentId = await createDocument(box, "Relazione trimestrale");
    const page = await open(link, "/inter");

    await card(page, "Viaggio a Lisbona").waitFor();
    expect(await card(page, "Viaggio a Lisbona").textContent()).toContain("Conversazione chat");
    expect(await card(page, "Relazione trimestrale").textContent()).toContain("Documento editor");
    expect(await heading(page, "others").textContent()).toBe("Le mie interazioni(2)");
    expect(await heading(page, "favourites").count()).toBe(0);
    expect(await page.locator(`[data-slot="interaction-card"][href="/inter/chat/${chatId}"]`).count()).toBe(1);

    await card(page, "Viaggio a Lisbona").getByRole("button", { name: "Aggiungi ai preferiti" }).click();
    await expect.poll(() => sectionOf(page, "Viaggio a Lisbona"), SETTLE).toBe("favourites");
    expect(new URL(page.url()).pathname).toBe("/inter");
    expect(await heading(page, "favourites").textContent()).toBe("I miei preferiti(1)");
    expect(await heading(page, "others").textContent()).toBe("Le mie interazioni(1)");
    await expect.poll(async () => (await stored(box, chatId))?.loved, SETTLE).toBe(true);
    await page.screenshot({ path: join(screenshotDir, "interactions-favourites.png") });

    // A search that matches only favourites shows their section alone.
    await page.getByPlaceholder("Cerca nelle mie interazioni").fill("LISBONA");
    await expect.poll(() => heading(page, "others").count(), SETTLE).toBe(0);
    expect(await heading(page, "favourites").textContent()).toBe("I miei preferiti(1)");
    await page.getByPlaceholder("Cerca nelle mie interazioni").fill("");

    await page.reload();
    await card(page, "Viaggio a Lisbona").waitFor();
    expect(await sectionOf(page, "Viaggio a Lisbona")).toBe("favourites");
    expect(await sectionOf(page, "Relazione trimestrale")).toBe("others");

    // Quick presses end in the last pressed state, on screen and on the box. The card arrives in
    // the favourites' row twice and leaves it once: each time it fades, in or out.
    await page.evaluate(() => {
      const fades: string[] = [];
      (window as unknown as { __fades: string[] }).__fades = fades;
      const animate = Element.prototype.animate;
      Element.prototype.animate = function (this: HTMLElement, frames, options) {
        const from = Array.isArray(frames) ? (frames[0] as Keyframe | undefined) : undefined;
        fades.push(`${from?.opacity === 0 ? "in" : "out"} ${this.textContent ?? ""}`);
        return animate.call(this, frames, options);
      };
    });
    const heart = card(page, "Relazione trimestrale").locator('[data-slot="interaction-heart"]');
    for (let i = 0; i < 3; i++) {
      await expect.poll(() => heart.count(), SETTLE).toBe(1);
      await heart.click();
    }
    await expect.poll(() => sectionOf(page, "Relazione trimestrale"), SETTLE).toBe("favourites");
    const fades = await page.evaluate(() => (window as unknown as { __fades: string[] }).__fades);
    expect(fades.filter((f) => f.includes("Relazione trimestrale")).map((f) => f.split(" ")[0])).toEqual([
      "in",
      "out",
      "in",
    ]);
    // The copy that faded out is gone.
    await expect.poll(() => page.locator('[data-slot="interaction-ghost"]').count(), SETTLE).toBe(0);
    await expect.poll(async () => (await stored(box, documentId))?.loved, SETTLE).toBe(true);
    await page.waitForLoadState("networkidle");
    expect(await sectionOf(page, "Relazione trimestrale")).toBe("favourites");

    // A heart pressed from the keyboard keeps the focus on its entry, wherever the entry goes.
    await heart.focus();
    await page.keyboard.press("Space");
    await expect.poll(() => sectionOf(page, "Relazione trimestrale"), SETTLE).toBe("others");
    const focusedEntry = () => page.evaluate(() => document.activeElement?.closest("[data-entry]")?.textContent ?? "");
    await expect.poll(focusedEntry, SETTLE).toContain("Relazione trimestrale");
    await page.keyboard.press("Space");
    await expect.poll(() => sectionOf(page, "Relazione trimestrale"), SETTLE).toBe("favourites");
    await expect.poll(focusedEntry, SETTLE).toContain("Relazione trimestrale");

    // A double click on the first favourite's heart takes that one out, not also the card that
    // moves into its place while it fades.
    const favourites = page.locator('[data-section="favourites"] [data-slot="interaction-card"] span.truncate');
    const [first, second] = await favourites.allTextContents();
    await card(page, first).locator('[data-slot="interaction-heart"]').dblclick();
    await expect.poll(() => sectionOf(page, first), SETTLE).toBe("others");
    await page.waitForTimeout(500);
    expect(await sectionOf(page, second)).toBe("favourites");

    // Arrow keys move over the cards and Enter opens the focused one.
    await page.keyboard.press("/");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Enter");
    await page.waitForURL(
      (url) => url.pathname === `/inter/editor/${documentId}` || url.pathname === `/inter/chat/${chatId}`,
    );
  });

  it("a heart the box refuses flips back and shows the box's message", async () => {
    const { link, box } = await newUser("Rita Gialli");
    const chatId = await createChat(box, "Idee regalo");
    const page = await open(link, "/inter");
    await card(page, "Idee regalo").waitFor();
    await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ target: "interaction.setLove", status: 500, message: "Preferiti non disponibili" }),
    });
    await card(page, "Idee regalo").getByRole("button", { name: "Aggiungi ai preferiti" }).click();
    await page.getByText("Preferiti non disponibili").waitFor();
    await expect.poll(() => sectionOf(page, "Idee regalo"), SETTLE).toBe("others");
    expect((await stored(box, chatId))?.loved).toBe(false);
  });

  it("the picker lists two snapshots with their author, and Blank opens a new generation", async () => {
    const { link, box } = await newUser("Marta Viola");
    const template = await box.mutate<{ id: string }>("docTemplate.add", { name: "Offerta", desc: "" });
    for (const name of ["Offerta Rossi", ""]) {
      const generationId = await box.query<string>("chat.bson", null);
      await box.mutate("docTemplateInvocation.upsetInvocation", {
        name,
        docTemplateId: template.id,
        generationId,
        argument: [],
        response: [],
      });
    }
    const page = await open(link, `/dc/documentemplate/${template.id}/create`);
    await page.locator('[data-slot="snapshot-row"]').nth(1).waitFor();
    // The author's initials show once the author is read and no picture has come for 600 ms.
    await expect
      .poll(async () => (await page.locator('[data-slot="snapshot-row"]').allTextContents()).sort(), SETTLE)
      .toEqual(["Offerta RossiMA", "SnapShot no nameMA"]);
    expect(await page.locator("h1").textContent()).toBe("...");

    await page.getByPlaceholder("Cerca o seleziona un snapShot").fill("rossi");
    await expect.poll(() => page.locator('[data-slot="snapshot-row"]').count(), SETTLE).toBe(1);

    await page.getByText("Crea una nuovo shapshot").click();
    await page.waitForURL((url) =>
      new RegExp(`^/dc/documentemplate/${template.id}/create/[0-9a-f]{24}$`).test(url.pathname),
    );
  });

  it("a snapshot list that fails to load says so and Blank still works", async () => {
    const { link, box } = await newUser("Sara Oro");
    const template = await box.mutate<{ id: string }>("docTemplate.add", { name: "Verbale", desc: "" });
    await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        target: "docTemplateInvocation.getInvocations",
        status: 500,
        message: "Archivio offline",
        count: 10,
      }),
    });
    const page = await open(link, `/dc/documentemplate/${template.id}/create`);
    await page.locator('[data-slot="snapshot-error"]').waitFor({ timeout: 30_000 });
    expect(await page.locator('[data-slot="snapshot-error"]').textContent()).toContain("Archivio offline");
    await page.getByText("Blank").click();
    await page.waitForURL((url) => url.pathname.startsWith(`/dc/documentemplate/${template.id}/create/`));
  });
});
