import { join } from "node:path";
import type { Page, Request } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { addCollection, boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const CHAT = '[data-slot="chat"]';
const ASSISTANT = '[data-slot="chat-message"][data-role="assistant"]';
const SETTLE = { timeout: 15_000, interval: 100 };

interface ChatBody {
  enabledTools: Record<string, boolean>;
  vector: string[];
  chatVectors: string[];
  messages: { role: string; content: string }[];
}

/** The bodies of the chat requests the page sends, as they went on the wire. */
function chatRequests(page: Page): ChatBody[] {
  const bodies: ChatBody[] = [];
  page.on("request", (request: Request) => {
    if (request.method() === "POST" && new URL(request.url()).pathname === "/api/ai/chat") {
      bodies.push(request.postDataJSON() as ChatBody);
    }
  });
  return bodies;
}

async function sendMessage(page: Page, text: string): Promise<void> {
  const input = page.getByRole("textbox", { name: "Messaggio" });
  await input.fill(text);
  await input.press("Enter");
}

function suiteWith(options: Parameters<typeof startBrowserSuite>[0]) {
  const state: { suite: BrowserSuite; opened: AppPage[] } = { suite: undefined as never, opened: [] };
  beforeAll(async () => {
    state.suite = await startBrowserSuite(options);
  }, 300_000);
  afterEach(async () => {
    for (const app of state.opened.splice(0)) await app.close();
  });
  afterAll(async () => {
    await state.suite?.close();
  });
  return state;
}

async function openAs(
  state: ReturnType<typeof suiteWith>,
  name: string,
  email: string,
  prepare?: (box: BoxClient) => Promise<string | undefined>,
): Promise<{ app: AppPage; box: BoxClient; chatId?: string }> {
  const { link, token } = await state.suite.signInToken(name, email);
  const box = boxClient(state.suite.devbox.boxUrl, token);
  const chatId = await prepare?.(box);
  const app = await state.suite.open({
    initialLink: link,
    path: chatId ? `/inter/chat/${chatId}` : "/",
    // Reached as "localhost", the box keeps the real-time channel on the same devbox (see shell.test.ts).
    storage: { boxAddress: state.suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
  });
  state.opened.push(app);
  await app.page.getByRole("textbox", { name: "Messaggio" }).waitFor();
  return { app, box, chatId };
}

describe("the chat screen", () => {
  const state = suiteWith({});

  it("shows a conversation with reasoning, a calculator call, lists and checked links", async () => {
    // The reasoning step is off for a new user; this one has turned it on.
    const { app } = await openAs(state, "Giulia Neri", "giulia@example.com", async (client) => {
      await client.mutate("user.updateToolSettings", { addAReasoningStep: true });
      return undefined;
    });
    const { page } = app;
    expect(await page.getByText("Ciao da Orvanta!").isVisible()).toBe(true);
    expect(await page.getByRole("button", { name: /Aiutami con la burocrazia/ }).isVisible()).toBe(true);

    await sendMessage(page, "Ragiona: quanto fa 12*7? Poi fammi un elenco e dammi qualche link");
    await page.locator(`${CHAT}[data-status="ready"] ${ASSISTANT}`).waitFor({ timeout: 20_000 });

    const reply = page.locator(ASSISTANT);
    expect(await reply.locator('[data-slot="message-reasoning"]').textContent()).toContain(
      "Reasoned for a few seconds",
    );
    const calc = reply.locator('[data-part="tool-invocation"][data-tool-name="calculate"][data-tool-state="result"]');
    expect(await calc.textContent()).toContain("84");
    expect(await reply.locator('[data-slot="assistant-icon"]').getAttribute("data-icon")).toBe("wrench");

    // Lists render as lists: bullets and numbers.
    // The reply's own text, not the lists inside tool views (the reasoning steps are one).
    const bullets = reply.locator('[data-part="text"] ul > li');
    expect(await bullets.allTextContents()).toEqual(["la domanda", "i documenti", "la ricevuta"]);
    expect(await bullets.first().evaluate((li) => getComputedStyle(li.parentElement!).listStyleType)).toBe("disc");
    const numbered = reply.locator('[data-part="text"] ol > li');
    expect(await numbered.allTextContents()).toEqual(["compila il modulo", "allega i documenti", "invia la domanda"]);
    expect(await numbered.first().evaluate((li) => getComputedStyle(li.parentElement!).listStyleType)).toBe("decimal");

    // A script link keeps its text and loses its address; the others open in a new window.
    const script = reply.getByText("script", { exact: true });
    expect(await script.evaluate((a) => a.tagName)).toBe("A");
    expect(await script.getAttribute("href")).toBeNull();
    expect(await reply.getByRole("link", { name: "file sul box" }).getAttribute("href")).toBe(
      "http://box.local/files/guida.pdf",
    );
    const site = reply.getByRole("link", { name: "sito del comune" });
    expect(await site.getAttribute("target")).toBe("_blank");
    expect(await site.getAttribute("rel")).toContain("noreferrer");

    // The list followed the reply to its end.
    const list = page.locator('[data-slot="chat-messages"]');
    await expect
      .poll(() => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight), SETTLE)
      .toBeLessThanOrEqual(10);
    expect(await page.getByRole("button", { name: "Scroll to bottom" }).count()).toBe(0);

    // A draft of several lines grows the input and leaves the list shorter; the end stays in view.
    const input = page.getByRole("textbox", { name: "Messaggio" });
    const listHeight = await list.evaluate((el) => el.clientHeight);
    await input.fill("una\ndue\ntre\nquattro\ncinque\nsei");
    await expect.poll(() => list.evaluate((el) => el.clientHeight), SETTLE).toBeLessThan(listHeight - 60);
    await expect
      .poll(() => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight), SETTLE)
      .toBeLessThanOrEqual(10);
    await input.fill("");
    await page.waitForTimeout(400); // the last fade-in
    await page.screenshot({ path: join(screenshotDir, "chat-screen-finished.png") });

    // The reasoning folds away and back.
    await reply.getByRole("button", { name: "Nascondi ragionamento" }).click();
    await reply.locator('[data-slot="reasoning-body"][data-state="closed"]').waitFor();
    await reply.getByRole("button", { name: "Mostra ragionamento" }).click();
    await reply.locator('[data-slot="reasoning-body"][data-state="open"]').waitFor();

    await expect.poll(() => page.getByRole("heading", { level: 1 }).textContent(), SETTLE).not.toBe("Nuova chat");
  });

  it("removing a collection from the context bar takes it out of what the next message sends", async () => {
    const { app, box } = await openAs(state, "Marco Rossi", "marco@example.com", async (client) => {
      const first = await addCollection(client, "Delibere", { sst: false });
      const second = await addCollection(client, "Regolamenti", { sst: false });
      const id = await client.query<string>("chat.bson", "context-bar");
      await client.mutate("chat.createCustomChat", { id, name: "Con contesto" });
      await client.mutate("chat.setChat", { chatId: id, vectorId: [first, second] });
      return id;
    });
    const { page } = app;
    const collections = await box.query<{ id: string; name: string }[]>("vector.getAll");
    const byName = Object.fromEntries(collections.map((c) => [c.name, c.id]));
    const sent = chatRequests(page);

    const chips = page.locator('[data-slot="context-chip"]');
    await expect.poll(() => chips.allTextContents(), SETTLE).toEqual(["Delibere", "Regolamenti"]);
    const first = chips.filter({ hasText: "Delibere" });
    await first.hover();
    await first.getByRole("button", { name: "Rimuovi dal contesto" }).click();
    await expect.poll(() => chips.allTextContents(), SETTLE).toEqual(["Regolamenti"]);
    // The removal is saved before the message goes.
    await expect
      .poll(
        async () =>
          (await box.query<{ vectorId?: string[] }>("chat.getChat", app.pathname().split("/").at(-1))).vectorId,
        SETTLE,
      )
      .toEqual([byName.Regolamenti]);

    await sendMessage(page, "Che cosa dicono i regolamenti?");
    await expect.poll(() => sent.length, SETTLE).toBe(1);
    expect(sent[0].vector).toEqual([byName.Regolamenti]);
    expect(sent[0].chatVectors).toEqual([byName.Regolamenti]);
    await page.locator(`${CHAT}[data-status="ready"] ${ASSISTANT}`).waitFor({ timeout: 20_000 });
  });

  it("with weather switched off for the user has no Meteo and sends the weather switch off", async () => {
    const { app } = await openAs(state, "Sara Blu", "sara@example.com", async (client) => {
      await client.mutate("user.updateToolSettings", { getWeather: false });
      return undefined;
    });
    const { page } = app;
    const sent = chatRequests(page);
    await page.getByRole("button", { name: "Tool settings" }).click();
    const menu = page.locator('[data-slot="tool-menu"]');
    await menu.getByText("Strumenti Attivi").waitFor();
    await expect.poll(() => menu.locator("input:disabled").count(), SETTLE).toBe(0);
    const labels = await menu.locator("label").allTextContents();
    expect(labels).toContain("Calcolatrice");
    expect(labels).not.toContain("Meteo");
    await page.keyboard.press("Escape");

    await sendMessage(page, "Che meteo fa a Roma?");
    await expect.poll(() => sent.length, SETTLE).toBe(1);
    expect(sent[0].enabledTools.weather).toBe(false);
    expect(sent[0].enabledTools.calcolo).toBe(true);
  });
});

describe("the chat screen with replies at the box's own pace", () => {
  const state = suiteWith({ timeScale: 1 });

  it("scrolling up while a reply streams shows the button; pressing it follows the reply again", async () => {
    const { app } = await openAs(state, "Paolo Verdi", "paolo@example.com", async (client) => {
      const id = await client.query<string>("chat.bson", "scrolling");
      await client.mutate("chat.createCustomChat", { id, name: "Lunga" });
      return id;
    });
    const { page } = app;
    const list = page.locator('[data-slot="chat-messages"]');
    await sendMessage(page, "Mostrami tutto: quanto fa 12*7? Ragiona");
    await page.locator(`${CHAT}[data-status="streaming"]`).waitFor({ timeout: 15_000 });
    // The reply has grown taller than the list, by more than the wheel turn below.
    await expect
      .poll(() => list.evaluate((el) => el.scrollHeight - el.clientHeight), { timeout: 30_000, interval: 200 })
      .toBeGreaterThan(450);

    const distance = () => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    await expect.poll(distance, SETTLE).toBeLessThanOrEqual(10);
    await list.hover();
    await page.mouse.wheel(0, -400);
    const button = page.getByRole("button", { name: "Scroll to bottom" });
    await button.waitFor({ timeout: 5_000 });
    // The list stays where the user put it while the reply grows.
    const heldAt = await list.evaluate((el) => el.scrollTop);
    await expect.poll(async () => (await distance()) > 40, SETTLE).toBe(true);
    expect(await list.evaluate((el) => el.scrollTop)).toBe(heldAt);

    await button.click();
    await button.waitFor({ state: "hidden" });
    const height = await list.evaluate((el) => el.scrollHeight);
    await expect.poll(() => list.evaluate((el) => el.scrollHeight), { timeout: 20_000 }).toBeGreaterThan(height);
    await expect.poll(distance, SETTLE).toBeLessThanOrEqual(10);
    expect(await button.count()).toBe(0);

    // The reply may have ended by now; if not, stop it.
    await page
      .getByRole("button", { name: "Stop" })
      .click({ timeout: 2_000 })
      .catch(() => undefined);
    await page.locator(`${CHAT}[data-status="ready"]`).waitFor({ timeout: 30_000 });

    // A render that makes the text above the view shorter and adds text below, as a reply that
    // ends does, leaves the list at its end: nobody scrolled.
    await expect.poll(distance, SETTLE).toBeLessThanOrEqual(10);
    await list.evaluate(async (el) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const above = document.createElement("div");
      above.style.height = "100px";
      el.firstElementChild!.append(above);
      await frame();
      await frame();
      await frame();
      // At its end; reading that lays the page out, as the page's own reads do between renders.
      if (el.scrollHeight - el.scrollTop - el.clientHeight > 1) throw new Error("the list left its end");
      const below = document.createElement("div");
      below.style.height = "40px";
      above.remove();
      el.lastElementChild!.append(below);
      await frame();
      await frame();
    });
    await expect.poll(distance, SETTLE).toBeLessThanOrEqual(10);
    expect(await button.count()).toBe(0);
  });
});
