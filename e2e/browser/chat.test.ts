import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { boxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const SHELL = '[data-slot="main-area"]';
const SIDEBAR = '[data-slot="sidebar"]';
const CHAT = '[data-slot="chat"]';
const SETTLE = { timeout: 15_000, interval: 100 };

describe("a chat in the browser", () => {
  let suite: BrowserSuite;
  const opened: AppPage[] = [];

  beforeAll(async () => {
    suite = await startBrowserSuite();
  }, 300_000);

  afterEach(async () => {
    for (const app of opened.splice(0)) await app.close();
  });

  afterAll(async () => {
    await suite?.close();
  });

  async function openSignedIn(name: string, email: string): Promise<AppPage> {
    const { link } = await suite.signInToken(name, email);
    // Reached as "localhost", the box keeps the real-time channel on the same devbox (see shell.test.ts).
    const app = await suite.open({
      initialLink: link,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    await app.page.locator(SHELL).waitFor();
    return app;
  }

  it("a send streams a reply with a tool call and the sidebar shows the chat's name", async () => {
    const { page } = await openSignedIn("Giulia Neri", "giulia@example.com");
    // "/" opens a fresh chat in place.
    const input = page.getByRole("textbox", { name: "Messaggio" });
    await input.waitFor();
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe("Nuova chat");

    await input.fill("Che meteo fa a Roma?");
    await page.getByRole("button", { name: "Send message" }).click();

    // The weather tool is called and answered inside the reply, which then ends.
    const tool = page.locator('[data-part="tool-invocation"][data-tool-state="result"]');
    await tool.first().waitFor({ timeout: 15_000 });
    await page.locator(`${CHAT}[data-status="ready"]`).waitFor({ timeout: 15_000 });
    const roles = await page
      .locator('[data-slot="chat-message"]')
      .evaluateAll((items) => items.map((i) => i.getAttribute("data-role")));
    expect(roles).toEqual(["user", "assistant"]);
    expect(await page.locator('[data-slot="chat-message"][data-role="user"]').textContent()).toBe(
      "Che meteo fa a Roma?",
    );
    const reply = (
      await page.locator('[data-slot="chat-message"][data-role="assistant"] [data-part="text"]').allTextContents()
    ).join("");
    expect(reply.length).toBeGreaterThan(0);
    expect(new URL(page.url()).pathname).toBe("/");

    // The box named the chat after the message; the refreshed records show it in the header and the sidebar.
    await expect.poll(() => page.getByRole("heading", { level: 1 }).textContent(), SETTLE).toBe("Che meteo fa a Roma?");
    await page.getByRole("main").getByRole("button", { name: "Toggle Sidebar" }).click();
    await page.locator(`${SIDEBAR}[data-state="expanded"]`).waitFor();
    const entry = page.locator('[data-slot="nav-projects"]').getByRole("link", { name: "Che meteo fa a Roma?" });
    await entry.waitFor({ timeout: 15_000 });
    expect(await entry.getAttribute("href")).toMatch(/^\/inter\/chat\/[^/]+$/);
    await page.screenshot({ path: join(screenshotDir, "chat-reply.png") });

    // Opened again from the sidebar, the chat shows what the box stored.
    await entry.click();
    await page.waitForURL((url) => url.pathname.startsWith("/inter/chat/"));
    await page.locator('[data-part="tool-invocation"][data-tool-state="result"]').first().waitFor();
    expect(await page.locator('[data-slot="chat-message"]').count()).toBe(2);
  });
});

describe("a chat reply at the box's own pace", () => {
  let suite: BrowserSuite;
  const opened: AppPage[] = [];

  beforeAll(async () => {
    // Replies written piece by piece, as a real model does, so a stop lands in the middle.
    suite = await startBrowserSuite({ timeScale: 1 });
  }, 300_000);

  afterEach(async () => {
    for (const app of opened.splice(0)) await app.close();
  });

  afterAll(async () => {
    await suite?.close();
  });

  it("stopped halfway keeps what arrived, and after a reload shows the part the box stored", async () => {
    const { link, token } = await suite.signInToken("Luca Bianchi", "luca@example.com");
    const chatId = await boxClient(suite.devbox.boxUrl, token).query<string>("chat.bson", "stop-test");
    const app = await suite.open({
      initialLink: link,
      path: `/inter/chat/${chatId}`,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    const { page } = app;
    const input = page.getByRole("textbox", { name: "Messaggio" });
    await input.waitFor();
    await input.fill("Ciao, cosa sai fare?");
    await page.getByRole("button", { name: "Send message" }).click();

    const replyText = page.locator('[data-slot="chat-message"][data-role="assistant"] [data-part="text"]');
    await replyText.first().waitFor({ timeout: 15_000 });
    await page.getByRole("button", { name: "Stop" }).click();
    await page.locator(`${CHAT}[data-status="ready"]`).waitFor();
    const shown = (await replyText.allTextContents()).join("");
    expect(shown.length).toBeGreaterThan(0);

    await page.reload();
    await page.locator('[data-slot="chat-message"][data-role="assistant"]').waitFor({ timeout: 15_000 });
    const roles = await page
      .locator('[data-slot="chat-message"]')
      .evaluateAll((items) => items.map((i) => i.getAttribute("data-role")));
    expect(roles).toEqual(["user", "assistant"]);
    const stored = (await replyText.allTextContents()).join("");
    expect(stored.startsWith(shown)).toBe(true);
    await page.screenshot({ path: join(screenshotDir, "chat-stopped.png") });
  });
});
