import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { docxWithHeadings } from "../../devbox/test/documents";
import { boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const SETTLE = { timeout: 15_000, interval: 100 };

interface StoredSection {
  id: string;
  name: string;
  top: boolean;
  prompt: string;
  integration: { id: string; name: string }[];
}

interface StoredTemplate {
  id: string;
  version: number;
  sectionGroups: StoredSection[];
}

describe("document templates in the browser", () => {
  let suite: BrowserSuite;
  const opened: AppPage[] = [];

  beforeAll(async () => {
    // The box's own pace: an extraction reports its pages over a few seconds.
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

  async function openSignedIn(path: string, who = "Anna Verdi"): Promise<{ app: AppPage; box: BoxClient }> {
    const email = `${who.split(" ")[0].toLowerCase()}@example.com`;
    const { link, token } = await suite.signInToken(who, email);
    const app = await suite.open({
      initialLink: link,
      path,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    return { app, box: boxClient(suite.devbox.boxUrl, token) };
  }

  async function newTemplate(name: string, who = "Anna Verdi"): Promise<{ id: string; box: BoxClient }> {
    const { token } = await suite.signInToken(who, `${who.split(" ")[0].toLowerCase()}@example.com`);
    const box = boxClient(suite.devbox.boxUrl, token);
    const { id } = await box.mutate<{ id: string }>("docTemplate.add", { name, desc: "" });
    return { id, box };
  }

  const stored = (box: BoxClient, id: string) => box.query<StoredTemplate>("docTemplate.get", id);
  const card = (page: Page, label: string) => page.getByRole("group", { name: label, exact: true });
  const saveStatus = (page: Page) => page.locator('[data-slot="save-status"]').getAttribute("data-status");

  it("a new template saves its guidelines section at once; a title typed and left within a second is kept", async () => {
    const { id } = await newTemplate("Offerta");
    const { app, box } = await openSignedIn(`/dc/documentemplate/${id}`);
    const { page } = app;
    await card(page, "Document Guidelines").waitFor();
    await expect.poll(async () => (await stored(box, id)).sectionGroups.map((s) => s.top), SETTLE).toEqual([true]);

    await card(page, "Document Guidelines").getByPlaceholder("Enter the main document title").fill("Offerta Rossi");
    // Straight to the settings, well within the quiet second.
    await page.getByRole("link", { name: "Template settings" }).click();
    await page.waitForURL((url) => url.pathname.endsWith("/settings"));
    await expect.poll(async () => (await stored(box, id)).sectionGroups[0]?.name, SETTLE).toBe("Offerta Rossi");
  });

  it("a mention inserted with the keyboard survives a reload; three sections, numbered, on screen", async () => {
    const { id } = await newTemplate("Relazione");
    const { app, box } = await openSignedIn(`/dc/documentemplate/${id}`);
    const { page } = app;
    const guidelines = card(page, "Document Guidelines");
    await guidelines.waitFor();
    await guidelines.getByPlaceholder("Enter the main document title").fill("Relazione tecnica");
    await guidelines.getByRole("button", { name: "Add User Input Field" }).click();
    await guidelines.getByPlaceholder("Enter a question for user input").fill("Nome del cliente?");
    await guidelines.getByRole("button", { name: "Add User Input Field" }).click();
    await guidelines.getByPlaceholder("Enter a question for user input").nth(1).fill("Data di consegna?");

    for (const title of ["Introduzione", "Analisi", "Conclusioni"]) {
      await page.getByRole("button", { name: "Add New Section" }).click();
      const n = ["Introduzione", "Analisi", "Conclusioni"].indexOf(title) + 1;
      await card(page, `Section ${n}`).getByPlaceholder("Enter section title").fill(title);
    }
    const first = card(page, "Section 1");
    await first.getByRole("button", { name: "Add User Input Field" }).click();
    await first.getByPlaceholder("Enter a question for user input").fill("Budget previsto?");

    const prompt = first.getByRole("textbox", { name: "Generation Prompt of section 1" });
    await prompt.click();
    await page.keyboard.type("Presenta il progetto a @");
    const list = page.getByRole("listbox", { name: "Mention a user input field" });
    // The section's own question first, then the guidelines' questions.
    await expect
      .poll(() => list.getByRole("option").allInnerTexts(), SETTLE)
      .toEqual(["@Budget previsto?", "@Nome del cliente?", "@Data di consegna?"]);
    await page.keyboard.type("cli");
    await expect.poll(() => list.getByRole("option").allInnerTexts(), SETTLE).toEqual(["@Nome del cliente?"]);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    // The mention is followed by a space of its own.
    await page.keyboard.type("in breve.");
    await list.waitFor({ state: "detached" });

    await expect
      .poll(async () => {
        const section = (await stored(box, id)).sectionGroups.find((s) => s.name === "Introduzione");
        return section?.prompt ?? "";
      }, SETTLE)
      .toContain('"type":"mention"');
    await expect.poll(() => saveStatus(page), SETTLE).not.toBe("saving");

    await page.reload();
    const mention = card(page, "Section 1").locator('[data-type="mention"]');
    await mention.waitFor();
    expect(await mention.innerText()).toBe("@@Nome del cliente?@@");
    expect(
      await card(page, "Section 1")
        .getByRole("textbox", { name: /Generation Prompt/ })
        .innerText(),
    ).toBe("Presenta il progetto a @@Nome del cliente?@@ in breve.");
    expect(await page.locator('[data-slot="section-card"] h3').allInnerTexts()).toEqual([
      "Document Guidelines",
      "Section 1",
      "Section 2",
      "Section 3",
    ]);
    await card(page, "Section 1").scrollIntoViewIfNeeded();
    await page.setViewportSize({ width: 1280, height: 2400 });
    await page.screenshot({ path: join(screenshotDir, "templates-three-sections.png"), fullPage: true });

    // Deleting the second section (it has a title): asked first, then the third becomes Section 2.
    await card(page, "Section 2").getByRole("button", { name: "Delete Section" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Delete Section" }).click();
    await expect
      .poll(() => card(page, "Section 2").getByPlaceholder("Enter section title").inputValue())
      .toBe("Conclusioni");
  });

  it("extraction from a Word document shows progress, and the sections match its headings", async () => {
    const { id } = await newTemplate("Da documento");
    const { app, box } = await openSignedIn(`/dc/documentemplate/${id}`);
    const { page } = app;
    await card(page, "Document Guidelines").waitFor();
    await page.getByRole("button", { name: "Extract from Document" }).click();
    const panel = page.getByRole("region", { name: "Extract Template from Document" });
    await panel.getByLabel("Documents to extract from").setInputFiles({
      name: "offerta.docx",
      mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
      buffer: docxWithHeadings([
        { level: 1, text: "Offerta commerciale" },
        { text: "Un documento per il cliente." },
        { level: 2, text: "Chi siamo" },
        { text: "La nostra azienda." },
        { level: 2, text: "Prezzi" },
        { text: "Quanto vuole spendere il cliente?" },
      ]),
    });
    expect(await panel.getByRole("list", { name: "Chosen documents" }).innerText()).toBe("offerta.docx");
    await panel.getByRole("button", { name: "Extract", exact: true }).click();
    const progress = panel.locator('[data-slot="extraction-progress"]');
    await progress.waitFor();
    await expect.poll(() => progress.innerText(), SETTLE).toMatch(/Analyzing page 1\/1|Building sections/);
    // Editing waits while the box writes.
    expect(await page.locator('[data-slot="section-list"]').getAttribute("inert")).not.toBeNull();

    await panel.waitFor({ state: "detached", timeout: 20_000 });
    await expect
      .poll(
        () =>
          page
            .locator('[data-slot="section-card"] input[placeholder$="title"]')
            .evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).value)),
        SETTLE,
      )
      .toEqual(["Offerta commerciale", "Chi siamo", "Prezzi"]);
    expect(await card(page, "Section 2").getByPlaceholder("Enter a question for user input").inputValue()).toBe(
      "Quanto vuole spendere il cliente?",
    );
    expect((await stored(box, id)).sectionGroups.map((s) => s.name)).toEqual([
      "Offerta commerciale",
      "Chi siamo",
      "Prezzi",
    ]);
    // The page went on without reloading, and editing saves again.
    await card(page, "Section 1").getByPlaceholder("Enter section title").fill("Chi siamo davvero");
    await expect.poll(async () => (await stored(box, id)).sectionGroups[1]?.name, SETTLE).toBe("Chi siamo davvero");
    expect(await app.storage(`template_extraction_${id}`)).toBeNull();
  });

  it("a save the box refuses shows it and keeps the text; then it lands", async () => {
    const { id } = await newTemplate("Fragile");
    const { app, box } = await openSignedIn(`/dc/documentemplate/${id}`);
    const { page } = app;
    await card(page, "Document Guidelines").waitFor();
    await expect.poll(async () => (await stored(box, id)).sectionGroups.length, SETTLE).toBe(1);
    await expect.poll(() => saveStatus(page), SETTLE).not.toBe("saving");

    const response = await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ target: "docTemplate.save", status: 503, message: "Box momentaneamente occupata" }),
    });
    expect(response.ok).toBe(true);
    const title = card(page, "Document Guidelines").getByPlaceholder("Enter the main document title");
    await title.fill("Non perdere questo");
    const notSaved = page.locator('[data-slot="save-status"][data-status="error"]');
    await notSaved.waitFor({ timeout: 15_000 });
    expect(await notSaved.innerText()).toBe("not saved");
    expect(await notSaved.getAttribute("title")).toBe("Box momentaneamente occupata");
    expect(await title.inputValue()).toBe("Non perdere questo");
    expect((await stored(box, id)).sectionGroups[0]?.name).toBe("");

    await notSaved.click();
    await expect.poll(async () => (await stored(box, id)).sectionGroups[0]?.name, SETTLE).toBe("Non perdere questo");
  });

  it("two editors: a save built on an older version is refused, the newer sections load and the unsaved text stays to copy", async () => {
    const { id, box: owner } = await newTemplate("Condiviso");
    const { app } = await openSignedIn(`/dc/documentemplate/${id}`);
    const { page } = app;
    await card(page, "Document Guidelines").waitFor();
    await expect.poll(async () => (await stored(owner, id)).version, SETTLE).toBe(1);
    await expect.poll(() => saveStatus(page), SETTLE).not.toBe("saving");

    // Someone else saves first, from the version the page holds.
    const current = await stored(owner, id);
    await owner.mutate("docTemplate.save", {
      id,
      version: current.version,
      data: [{ ...current.sectionGroups[0], name: "Versione del collega" }],
    });
    await card(page, "Document Guidelines").getByPlaceholder("Enter the main document title").fill("La mia versione");
    const notice = page.locator('[data-slot="conflict-notice"]');
    await notice.waitFor({ timeout: 15_000 });
    expect(await notice.getByRole("textbox", { name: "Your unsaved changes" }).inputValue()).toContain(
      "Document Guidelines: La mia versione",
    );
    await expect
      .poll(() => card(page, "Document Guidelines").getByPlaceholder("Enter the main document title").inputValue())
      .toBe("Versione del collega");
    expect((await stored(owner, id)).sectionGroups[0]?.name).toBe("Versione del collega");
  });
});
