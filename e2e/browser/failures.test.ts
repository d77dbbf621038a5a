import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { addCollection, boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

// The box failing now and then: every read that fails shows its error and "Riprova", never an empty
// screen or the application's error page, and no change reaches the box meanwhile.

const SETTLE = { timeout: 20_000, interval: 100 };
const SHELL = '[data-slot="main-area"]';
const SIDEBAR = '[data-slot="sidebar-container"]';
const ERROR_LINE = '[data-slot="error-line"]';
const BOX_TEXT = "Il box è in manutenzione";

interface Fixture {
  box: BoxClient;
  link: string;
  chatId: string;
  collectionId: string;
}

describe("failures in the browser", () => {
  let suite: BrowserSuite;
  const opened: AppPage[] = [];
  let users = 0;

  const dev = (path: string, method: string, body?: unknown) =>
    fetch(`${suite.devbox.boxUrl}${path}`, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then(async (response) => {
      expect(response.ok).toBe(true);
      return response.json() as Promise<unknown>;
    });
  const fail = (target: string) => dev("/dev/fail", "POST", { target, status: 500, message: BOX_TEXT, count: 50 });
  const force = (body: unknown) => dev("/dev/answers", "POST", body);
  const writes = async () => ((await dev("/dev/writes", "GET")) as { writes: { target: string }[] }).writes;

  beforeAll(async () => {
    suite = await startBrowserSuite();
  }, 300_000);

  afterEach(async () => {
    await dev("/dev/fail", "POST", { reset: true });
    await force({ reset: true });
    for (const app of opened.splice(0)) await app.close();
  });

  afterAll(async () => {
    await suite?.close();
  });

  async function fixture(): Promise<Fixture> {
    users += 1;
    const { link, token } = await suite.signInToken(`Utente ${users}`, `failures${users}@example.com`, {
      boxAdress: suite.devbox.boxUrl,
    });
    const box = boxClient(suite.devbox.boxUrl, token);
    const chatId = await box.query<string>("chat.bson", null);
    await box.mutate("chat.createCustomChat", { id: chatId, name: "Ricette di casa" });
    const collectionId = await addCollection(box, "Archivio contratti");
    return { box, link, chatId, collectionId };
  }

  async function open(link: string, path: string): Promise<Page> {
    const app = await suite.open({
      initialLink: link,
      path,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    await app.page.locator(SHELL).waitFor();
    return app.page;
  }

  async function expectShellStays(page: Page): Promise<void> {
    expect(await page.locator(SHELL).count()).toBe(1);
    expect(await page.locator(SIDEBAR).count()).toBe(1);
    expect(await page.getByText("Something went wrong").count()).toBe(0);
  }

  /** Sends one message on the open chat and waits for the whole reply. */
  async function send(page: Page, text: string): Promise<void> {
    const input = page.getByRole("textbox", { name: "Messaggio" });
    await input.fill(text);
    await input.press("Enter");
    await page.locator('[data-slot="chat"][data-status="ready"]').waitFor({ timeout: 20_000 });
    await page.getByText(text).first().waitFor();
  }

  // Each read of a screen, what the screen shows once the read succeeds.
  const reads: [string, string, (f: Fixture) => string, string][] = [
    ["chat messages", "chat.getMessage", (f) => `/inter/chat/${f.chatId}`, "Prima domanda"],
    [
      "the chat record on the settings page",
      "chat.getChat",
      (f) => `/inter/chat/${f.chatId}/settings`,
      "Chat settings",
    ],
    ["the context hub", "vector.getAll", () => "/dc", "Archivio contratti"],
    [
      "the collection listing",
      "vector.getFolderAndFile",
      (f) => `/dc/vector/${f.collectionId}`,
      "No files uploaded yet",
    ],
    ["the installed plugins", "plugIn.getMCPPlugins", () => "/dc/plugins", "Nessuno strumento aggiuntivo installato"],
    [
      "the sharing members",
      "user.getListOfUsersPermisson",
      (f) => `/dc/vector/${f.collectionId}/settings`,
      "Team members with access",
    ],
    ["the interactions hub", "interaction.getAll", () => "/inter", "Ricette di casa"],
  ];

  it.each(reads)(
    "a failed read of %s shows the error and Riprova, writes nothing, and recovers",
    async (name, procedure, path, shown) => {
      const f = await fixture();
      if (procedure === "chat.getMessage") {
        // A conversation the box holds, so a lost read would be a lost conversation.
        const page = await open(f.link, path(f));
        await send(page, "Prima domanda");
        for (const app of opened.splice(0)) await app.close();
      }
      await fail(procedure);
      await dev("/dev/writes", "DELETE");
      const page = await open(f.link, path(f));

      const line = page.locator(ERROR_LINE).filter({ hasText: BOX_TEXT });
      await line.waitFor({ timeout: 30_000 });
      expect(await line.getByRole("button", { name: "Riprova" }).count()).toBe(1);
      await expectShellStays(page);
      await page.screenshot({ path: join(screenshotDir, `failed-read-${procedure}.png`) });

      // Nothing is built on the failed read: no change reaches the box.
      await new Promise((resolve) => setTimeout(resolve, 5_000));
      expect(await writes(), name).toEqual([]);

      await dev("/dev/fail", "POST", { reset: true });
      await line.getByRole("button", { name: "Riprova" }).click();
      await page.getByText(shown).filter({ visible: true }).first().waitFor({ timeout: 20_000 });
      expect(await page.locator(ERROR_LINE).filter({ hasText: BOX_TEXT }).count()).toBe(0);

      if (procedure === "chat.getMessage") {
        // Writing works again, on top of the conversation the box holds.
        await send(page, "Seconda domanda");
        const stored = await f.box.query<{ content: string }[]>("chat.getMessage", f.chatId);
        expect(stored.map((m) => m.content)).toContain("Prima domanda");
        expect(stored.map((m) => m.content)).toContain("Seconda domanda");
      }
      if (procedure === "chat.getChat") {
        await page.getByLabel("Assistant Personality").fill("Rispondi in breve.");
        await page.getByRole("button", { name: "Save", exact: true }).click();
        await page.getByRole("button", { name: "Saved!" }).waitFor();
        const record = await f.box.query<{ name: string; personality: string }>("chat.getChat", f.chatId);
        expect(record).toMatchObject({ name: "Ricette di casa", personality: "Rispondi in breve." });
      }
    },
    120_000,
  );

  // Replies of the wrong shape: each an error on its screen, the shell and the sidebar staying.
  const shapes: [string, string, string, Record<string, unknown>][] = [
    ["a string for a list", "/dc", "vector.getAll", { answer: "non una lista" }],
    ["null for a list", "/inter", "interaction.getAll", { answer: null }],
    ["a short batch", "/dc", "vector.getAll", { omit: true }],
    ["a record of the wrong kind", "/inter/chat/CHAT", "chat.getMessage", { answer: { id: 1 } }],
  ];

  it.each(shapes)(
    "%s from %s (%s) gives an error state, never the error page",
    async (_name, at, procedure, change) => {
      const f = await fixture();
      await force({ path: procedure, ...change });
      const page = await open(f.link, at.replace("CHAT", f.chatId));
      await page.locator(ERROR_LINE).first().waitFor({ timeout: 30_000 });
      expect(await page.locator(ERROR_LINE).first().getByRole("button", { name: "Riprova" }).count()).toBe(1);
      await expectShellStays(page);
    },
    60_000,
  );

  it("shows a stored part it cannot read as one line inside its message, and the rest of the chat", async () => {
    const f = await fixture();
    await force({
      path: "chat.getMessage",
      answer: [
        { id: "m1", role: "user", content: "Ciao", parts: [{ type: "text", text: "Ciao" }] },
        { id: "m2", role: "assistant", content: "", parts: [{ type: "tool-invocation" }] },
        { id: "m3", role: "assistant", content: "Eccomi", parts: [{ type: "text", text: "Eccomi" }] },
      ],
    });
    const page = await open(f.link, `/inter/chat/${f.chatId}`);
    await page.getByText("Questa parte del messaggio non è leggibile.").waitFor({ timeout: 20_000 });
    await page.getByText("Eccomi").waitFor();
    expect(await page.locator('[data-slot="chat-message"]').count()).toBe(3);
    await expectShellStays(page);
    await page.screenshot({ path: join(screenshotDir, "unreadable-part.png") });
  }, 60_000);

  // A failed reply, by cause: the text shown, then Enter sends and Riprova gets a reply.
  const causes: [string, (page: Page) => Promise<void>, (page: Page) => Promise<void>, string][] = [
    [
      "an HTTP error",
      async () => void (await dev("/dev/fail", "POST", { target: "/api/ai/chat", status: 500, message: BOX_TEXT })),
      async () => undefined,
      BOX_TEXT,
    ],
    [
      "a refused sign-in (401)",
      async () =>
        void (await dev("/dev/fail", "POST", { target: "/api/ai/chat", status: 401, message: "Sessione scaduta" })),
      async () => undefined,
      "Sessione scaduta",
    ],
    [
      "going offline",
      (page) => page.context().setOffline(true),
      (page) => page.context().setOffline(false),
      "Impossibile ottenere una risposta.",
    ],
  ];

  it.each(causes)(
    "a reply failed by %s shows its text; Enter then sends and Riprova gets a reply",
    async (_name, breakIt, mend, text) => {
      const f = await fixture();
      const page = await open(f.link, `/inter/chat/${f.chatId}`);
      const input = page.getByRole("textbox", { name: "Messaggio" });
      // The chat's own reads come first: a read cut off by the break would show its own error instead.
      await page.locator('[data-slot="chat"][data-status="ready"]').waitFor({ timeout: 20_000 });
      await input.waitFor({ timeout: 20_000 });
      await breakIt(page);
      await input.fill("Prima domanda");
      await input.press("Enter");
      const failed = page.locator('[data-slot="reply-failed"]');
      await failed.getByText(text).waitFor({ timeout: 20_000 });
      if (text === "Sessione scaduta") await page.screenshot({ path: join(screenshotDir, "reply-failed.png") });
      await mend(page);

      await failed.getByRole("button", { name: "Riprova" }).click();
      await page.locator('[data-slot="chat"][data-status="ready"]').waitFor({ timeout: 20_000 });
      await page.locator('[data-slot="chat-message"][data-role="assistant"]').first().waitFor({ timeout: 20_000 });
      expect(await failed.count()).toBe(0);

      await input.fill("Seconda domanda");
      await input.press("Enter");
      await expect.poll(() => page.locator('[data-slot="chat-message"][data-role="user"]').count(), SETTLE).toBe(2);
    },
    90_000,
  );
});
