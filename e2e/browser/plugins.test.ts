import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const SHELL = '[data-slot="main-area"]';
const CHAT = '[data-slot="chat"]';
// The installed list is polled every 10 s; a process that ends shows at the next poll.
const SETTLE = { timeout: 25_000, interval: 200 };

/** Whether a process of that id exists. */
function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

describe("the plugin manager in the browser", () => {
  let suite: BrowserSuite;
  let app: AppPage | undefined;
  let secrets: string[] = [];

  beforeAll(async () => {
    suite = await startBrowserSuite();
  }, 300_000);

  afterEach(async () => {
    const lines = app?.consoleLines.join("\n") ?? "";
    await app?.close();
    app = undefined;
    for (const secret of secrets) expect(lines).not.toContain(secret);
    secrets = [];
  });

  afterAll(async () => {
    await suite?.close();
  });

  async function signedIn(name: string): Promise<{ page: Page; box: BoxClient }> {
    const issued = await suite.signInToken(name, `${name.toLowerCase().replace(/\W+/g, ".")}@example.com`);
    secrets.push(issued.token, issued.sessionToken);
    app = await suite.open({
      initialLink: issued.link,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    await app.page.locator(SHELL).waitFor();
    await app.page.goto(`${suite.site.url}/dc/plugins`);
    await app.page.getByRole("heading", { name: "Strumenti", exact: true, level: 1 }).waitFor();
    return { page: app.page, box: boxClient(suite.devbox.boxUrl, issued.token) };
  }

  const row = (page: Page, name: string) => page.locator(`[data-slot="plugin-list-item"][data-plugin="${name}"]`);
  const statusOf = (page: Page, name: string) =>
    row(page, name)
      .locator('[data-slot="plugin-status"]')
      .textContent()
      .catch(() => null);
  const toastWith = (page: Page, text: string) => page.locator("[data-sonner-toast]", { hasText: text }).first();
  const install = async (page: Page, name: string) => {
    await page.getByRole("tab", { name: "Disponibili" }).click();
    await page
      .locator(`[data-slot="registry-plugin-card"][data-plugin="${name}"]`)
      .getByRole("button", { name: "Installa strumento" })
      .click();
  };
  /** The pid the plugin's server wrote when it came up, from its log. */
  const serverPid = async (box: BoxClient, pluginId: string): Promise<number> => {
    const { lines } = await box.query<{ lines: string[] }>("plugIn.getLogs", { pluginId });
    const started = lines.filter((l) => l.includes("listening on stdio")).pop() ?? "";
    return Number(/pid (\d+)/.exec(started)?.[1]);
  };

  it("installs GitHub through its dialog, answers the chat from its process, stops, starts and deletes it", async () => {
    const { page, box } = await signedIn("Lucia Ferri");
    const token = "ghp_e2eToken123456";
    secrets.push(token);
    await page.locator('[data-slot="tool-card"]').first().waitFor();
    await page.getByText("Nessuno strumento aggiuntivo installato").waitFor();
    await page.screenshot({ path: join(screenshotDir, "plugins-installed.png") });

    await page.getByRole("tab", { name: "Disponibili" }).click();
    await page.getByText("6 strumenti disponibili").waitFor();
    await page.screenshot({ path: join(screenshotDir, "plugins-registry.png") });
    await install(page, "GitHub");
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("heading", { name: "Configura GitHub" }).waitFor();
    const field = dialog.getByLabel("GITHUB_TOKEN");
    expect(await field.getAttribute("type")).toBe("password");
    await field.fill(token);
    await page.screenshot({ path: join(screenshotDir, "plugins-install-dialog.png") });
    await dialog.getByRole("button", { name: "Installa" }).click();
    await toastWith(page, "GitHub installato con successo!").waitFor();
    await expect.poll(() => statusOf(page, "GitHub"), SETTLE).toBe("Attivo");
    await page.screenshot({ path: join(screenshotDir, "plugins-running.png") });
    const [installed] = await box.query<{ id: string }[]>("plugIn.getMCPPlugins");

    // The chat's plugin tool is answered by the plugin's own process.
    await page.goto(`${suite.site.url}/`);
    const input = page.getByRole("textbox", { name: "Messaggio" });
    await input.fill("Cerca con il plugin orvanta");
    await page.getByRole("button", { name: "Send message" }).click();
    await page.locator('[data-part="tool-invocation"][data-tool-state="result"]').first().waitFor({ timeout: 20_000 });
    await page.locator(`${CHAT}[data-status="ready"]`).waitFor({ timeout: 20_000 });
    const reply = (
      await page.locator('[data-slot="chat-message"][data-role="assistant"] [data-part="text"]').allTextContents()
    ).join("");
    const pid = Number(/Il plugin «GitHub» \(processo (\d+)\) ha restituito 3 risultati/.exec(reply)?.[1]);
    expect(pid).toBe(await serverPid(box, installed.id));
    expect(alive(pid)).toBe(true);

    await page.goto(`${suite.site.url}/dc/plugins`);
    await row(page, "GitHub").getByRole("button", { name: "Ferma" }).click();
    await toastWith(page, "Container fermato").waitFor();
    await expect.poll(() => statusOf(page, "GitHub"), SETTLE).toBe("Fermato");
    await expect.poll(() => alive(pid), SETTLE).toBe(false);

    await row(page, "GitHub").getByRole("button", { name: "Avvia" }).click();
    await toastWith(page, "Container avviato").waitFor();
    await expect.poll(() => statusOf(page, "GitHub"), SETTLE).toBe("Attivo");
    const restarted = await serverPid(box, installed.id);
    expect(restarted).not.toBe(pid);
    expect(alive(restarted)).toBe(true);

    await row(page, "GitHub").getByRole("button", { name: "Elimina" }).click();
    const confirm = page.getByRole("dialog");
    await confirm
      .getByText(
        'Sei sicuro di voler rimuovere lo strumento "GitHub"? Questa azione non può essere annullata e il container Docker associato verrà fermato.',
      )
      .waitFor();
    await confirm.getByRole("button", { name: "Elimina" }).click();
    await toastWith(page, "Strumento rimosso").waitFor();
    await page.getByText("Nessuno strumento aggiuntivo installato").waitFor();
    expect(alive(restarted)).toBe(false);
  });

  it("shows a plugin whose process ends at once as stopped, with the start's error and its log", async () => {
    const { page } = await signedIn("Marco Bassi");
    // Fetch has no configuration: it installs at once.
    await install(page, "Fetch");
    await toastWith(page, "✅ Strumento installato con successo").waitFor();
    await expect.poll(() => statusOf(page, "Fetch"), SETTLE).toBe("Attivo");

    await row(page, "Fetch").getByRole("button", { name: "Configura" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Nessuna configurazione predefinita disponibile.").waitFor();
    await dialog.getByRole("tab", { name: "Variabili" }).click();
    await dialog.getByLabel("Comando MCP").fill("python3 /app/server.py");
    await dialog.getByRole("button", { name: "Salva configurazione" }).click();
    await toastWith(page, "Configurazione aggiornata con successo!").waitFor();
    await expect.poll(() => statusOf(page, "Fetch"), SETTLE).toBe("Fermato");

    await row(page, "Fetch").getByRole("button", { name: "Avvia" }).click();
    await toastWith(page, 'Errore avvio container: exec: "python3": executable file not found in $PATH').waitFor();
    expect(await statusOf(page, "Fetch")).toBe("Fermato");
    await page.screenshot({ path: join(screenshotDir, "plugins-stopped.png") });

    await row(page, "Fetch").getByRole("button", { name: "Configura" }).click();
    await dialog.getByRole("tab", { name: "Log" }).click();
    await expect
      .poll(() => dialog.locator('[data-slot="plugin-log"]').textContent(), SETTLE)
      .toContain('exec: "python3": executable file not found in $PATH');
    await page.screenshot({ path: join(screenshotDir, "plugins-log.png") });
  });
});
