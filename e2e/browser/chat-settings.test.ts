import { join } from "node:path";
import type { Page, Request } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const SETTLE = { timeout: 15_000, interval: 100 };
const ASSISTANT = '[data-slot="chat-message"][data-role="assistant"]';

interface StoredChat {
  id: string;
  name: string | null;
  vectorId: string[];
  personality: string | null;
}

interface ChatBody {
  vector: string[];
  chatVectors: string[];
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

describe("the chat settings page in the browser", () => {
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
    const { link, token } = await suite.signInToken(name, `settings${users}@example.com`);
    return { link, box: boxClient(suite.devbox.boxUrl, token) };
  }

  async function open(link: string, path: string): Promise<Page> {
    const app = await suite.open({
      initialLink: link,
      path,
      // Reached as "localhost", the box keeps the real-time channel on the same devbox.
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    return app.page;
  }

  const collection = async (box: BoxClient, name: string, desc = "") =>
    (await box.mutate<{ id: string }>("vector.add", { name, desc })).id;
  const stored = (box: BoxClient, chatId: string) => box.query<StoredChat | null>("chat.getChat", chatId);
  const card = (page: Page, name: string | RegExp) => page.getByRole("checkbox", { name });
  const save = async (page: Page) => {
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByRole("button", { name: "Saved!" }).waitFor();
  };

  it("a chat never messaged keeps its name, personality and collection, and its next reply follows them", async () => {
    const { link, box } = await newUser("Marta Riva");
    const contratti = await collection(box, "Contratti di fornitura", "Accordi firmati con i fornitori");
    const chatId = await box.query<string>("chat.bson", null);
    const page = await open(link, `/inter/chat/${chatId}`);
    const sent = chatRequests(page);

    // The chat's menu leads to its settings.
    await page.getByRole("button", { name: "Menu della chat" }).click();
    await page.getByRole("menuitem", { name: "Impostazioni chat" }).waitFor();
    await page.screenshot({ path: join(screenshotDir, "chat-settings-menu.png") });
    await page.getByRole("menuitem", { name: "Impostazioni chat" }).click();
    await page.waitForURL((url) => url.pathname === `/inter/chat/${chatId}/settings`);
    await page.getByRole("heading", { name: "Chat settings" }).waitFor();
    expect(await page.getByLabel("Name", { exact: true }).inputValue()).toBe("New Chat");
    expect(await stored(box, chatId)).toBeNull();

    await page.getByLabel("Name", { exact: true }).fill("Viaggio a Lisbona");
    await page.getByLabel("Assistant Personality").fill("Rispondi come un pirata gentile.");
    await page.getByPlaceholder("Cerca ..").fill("fornitori");
    await card(page, "Contratti di fornitura").click();
    expect(await card(page, /^Standard/).getAttribute("aria-checked")).toBe("false");
    await save(page);
    await page.screenshot({ path: join(screenshotDir, "chat-settings-lower.png") });
    await page.getByRole("link", { name: "Back to the chat" }).scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(screenshotDir, "chat-settings.png") });
    expect(await stored(box, chatId)).toMatchObject({
      name: "Viaggio a Lisbona",
      vectorId: [contratti],
      personality: "Rispondi come un pirata gentile.",
    });

    // Back in the same page life, the next message carries the collection and gets the personality.
    await page.getByRole("link", { name: "Back to the chat" }).click();
    await page.getByRole("heading", { name: "Viaggio a Lisbona" }).waitFor();
    const input = page.getByRole("textbox", { name: "Messaggio" });
    await input.fill("Qual è la tua personalità?");
    await input.press("Enter");
    const reply = page.locator(`[data-slot="chat"][data-status="ready"] ${ASSISTANT}`);
    await reply.waitFor({ timeout: 20_000 });
    expect(await reply.textContent()).toContain(
      "La personalità che mi è stata data per questa chat: «Rispondi come un pirata gentile.»",
    );
    expect(sent).toHaveLength(1);
    expect(sent[0].chatVectors).toEqual([contratti]);
    expect(sent[0].vector).toContain(contratti);
    expect(await page.locator(`${ASSISTANT} [data-tool-name="documentSearch${contratti}"]`).count()).toBe(1);

    // A new personality applies to the next message of the open chat, without a reload.
    await page.getByRole("button", { name: "Menu della chat" }).click();
    await page.getByRole("menuitem", { name: "Impostazioni chat" }).click();
    await page.getByLabel("Assistant Personality").fill("Sei un bibliotecario.");
    await save(page);
    await page.getByRole("link", { name: "Back to the chat" }).click();
    await input.fill("E adesso, che personalità hai?");
    await input.press("Enter");
    await expect
      .poll(async () => (await page.locator(ASSISTANT).last().textContent()) ?? "", SETTLE)
      .toContain("«Sei un bibliotecario.»");

    await page.goto(`${suite.site.url}/inter/chat/${chatId}/settings`);
    await page.getByRole("heading", { name: "Chat settings" }).waitFor();
    await expect.poll(() => page.getByLabel("Name", { exact: true }).inputValue(), SETTLE).toBe("Viaggio a Lisbona");
    expect(await page.getByLabel("Assistant Personality").inputValue()).toBe("Sei un bibliotecario.");
    expect(await card(page, "Contratti di fornitura").getAttribute("aria-checked")).toBe("true");
  });

  it('"Standard" then Save stores an empty list', async () => {
    const { link, box } = await newUser("Paolo Sarti");
    const manuali = await collection(box, "Manuali");
    const chatId = await box.query<string>("chat.bson", null);
    await box.mutate("chat.createCustomChat", { id: chatId, name: "Assistenza" });
    await box.mutate("chat.setChat", { chatId, vectorId: [manuali] });
    const page = await open(link, `/inter/chat/${chatId}/settings`);
    await expect.poll(() => card(page, "Manuali").getAttribute("aria-checked"), SETTLE).toBe("true");
    await card(page, /^Standard/).click();
    expect(await card(page, "Manuali").getAttribute("aria-checked")).toBe("false");
    await save(page);
    expect((await stored(box, chatId))?.vectorId).toEqual([]);
  });

  it('"New vector db" adds a collection to the chat and opens its page', async () => {
    const { link, box } = await newUser("Lucia Ferri");
    const chatId = await box.query<string>("chat.bson", null);
    await box.mutate("chat.createCustomChat", { id: chatId, name: "Progetto" });
    const page = await open(link, `/inter/chat/${chatId}/settings`);
    await card(page, /^Standard/).waitFor();
    await page.getByRole("button", { name: "New vector db" }).click();
    await page.waitForURL((url) => url.pathname.startsWith("/dc/vector/"));
    const created = new URL(page.url()).pathname.split("/").at(-1)!;
    const collections = await box.query<{ id: string; name: string }[]>("vector.getAll");
    expect(collections.find((c) => c.id === created)?.name).toMatch(
      /^New Folder [A-Z][a-z]{2} \d{1,2}, \d{2}:\d{2} [AP]M$/,
    );
    expect((await stored(box, chatId))?.vectorId).toEqual([created]);
  });

  it("delete asks, naming the chat, then the chat leaves the sidebar and the hub", async () => {
    const { link, box } = await newUser("Gino Bassi");
    const chatId = await box.query<string>("chat.bson", null);
    await box.mutate("chat.createCustomChat", { id: chatId, name: "Da eliminare" });
    const page = await open(link, "/inter");
    const hubCard = page.locator(`[data-slot="interaction-card"][href="/inter/chat/${chatId}"]`);
    const sidebarEntry = page.locator(`[data-slot="nav-projects"] [data-entry-id="${chatId}"]`);
    await hubCard.waitFor();
    await expect.poll(() => sidebarEntry.count(), SETTLE).toBe(1);

    await hubCard.click();
    await page.getByRole("button", { name: "Menu della chat" }).click();
    await page.getByRole("menuitem", { name: "Impostazioni chat" }).click();
    await page.getByRole("button", { name: "DELETE" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete this chat?" });
    expect(await dialog.textContent()).toContain("“Da eliminare” and all its messages will be deleted permanently.");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    // The closing dialog leaves the page only after its animation; the next one is a new dialog.
    await dialog.waitFor({ state: "detached" });
    expect(await stored(box, chatId)).not.toBeNull();

    await page.getByRole("button", { name: "DELETE" }).click();
    await dialog.getByRole("button", { name: "Delete chat" }).click();
    await page.waitForURL((url) => url.pathname === "/inter");
    await expect.poll(() => sidebarEntry.count(), SETTLE).toBe(0);
    await page.getByRole("heading", { name: "Le mie interazioni" }).waitFor();
    await expect.poll(() => hubCard.count(), SETTLE).toBe(0);
    expect(await stored(box, chatId)).toBeNull();
  });

  it("a save the box refuses shows its message and leaves the edits unsaved", async () => {
    const { link, box } = await newUser("Rosa Conti");
    const chatId = await box.query<string>("chat.bson", null);
    await box.mutate("chat.createCustomChat", { id: chatId, name: "Ricette" });
    const page = await open(link, `/inter/chat/${chatId}/settings`);
    await expect.poll(() => page.getByLabel("Name", { exact: true }).inputValue(), SETTLE).toBe("Ricette");
    // The client tries a failed change once more: both attempts are refused.
    await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ target: "chat.setChat", status: 500, message: "Il box non salva adesso", count: 2 }),
    });
    await page.getByLabel("Assistant Personality").fill("Sii sintetico.");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByText("Il box non salva adesso").waitFor();
    expect(await page.getByRole("button", { name: "Saved!" }).count()).toBe(0);
    expect((await stored(box, chatId))?.personality).toBeNull();

    // Leaving now asks first.
    await page.getByRole("link", { name: "Back to the chat" }).click();
    await page.getByRole("dialog", { name: "Discard unsaved changes?" }).waitFor();
    expect(new URL(page.url()).pathname).toBe(`/inter/chat/${chatId}/settings`);
  });
});
