import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { boxClient } from "./box-client";
import { closedAddress, screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const SETTLE = { timeout: 15_000, interval: 100 };
const SHELL = '[data-slot="main-area"]';
const SETTINGS = '[data-slot="settings-page"]';

/** A 1x1 PNG. */
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

interface AccountUser {
  id: string;
  name: string;
  shared: boolean;
  experimental: boolean;
  preferences: Record<string, unknown>;
}

describe("the user settings page in the browser", () => {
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

  /** A fresh profile signed in through a link from the host, on the settings page. */
  async function signedIn(name: string) {
    const issued = await suite.signInToken(name, `${name.toLowerCase()}@example.com`);
    secrets = [issued.token, issued.sessionToken];
    app = await suite.open();
    await app.page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    await app.emit("deep-link", issued.link);
    await app.page.locator(SHELL).waitFor();
    await app.page.goto(`${suite.site.url}/userpage`);
    await app.page.locator(SETTINGS).getByLabel("Name").waitFor();
    return { ...issued, account: boxClient(suite.devbox.authUrl, issued.token) };
  }

  const section = (page: Page, name: string) =>
    page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name }).click();
  const save = (page: Page) => page.locator("header").getByRole("button", { name: "Save" }).click();

  it("saves the name and preferences to the account server and shows them again after a reload", async () => {
    const { account } = await signedIn("Ada");
    const { page } = app!;
    await page.screenshot({ path: join(screenshotDir, "settings-profile.png") });

    await page.getByLabel("Name").fill("Ada Lovelace");
    await page.getByRole("switch", { name: "Share Content" }).click();
    await section(page, "Appearance");
    await page.getByRole("group", { name: "Theme" }).getByRole("button", { name: "dark" }).click();
    await section(page, "Notifications");
    await page.getByRole("switch", { name: "Sound Alerts" }).click();
    await save(page);
    await page.locator("header").getByRole("button", { name: "Saved!" }).waitFor();

    const stored = await account.query<AccountUser>("auth.user.getUser");
    expect(stored).toMatchObject({ name: "Ada Lovelace", shared: true, experimental: false });
    expect(stored.preferences).toMatchObject({ theme: "dark", soundEnabled: false, fontSize: "medium" });

    await page.reload();
    await expect.poll(() => page.getByLabel("Name").inputValue(), SETTLE).toBe("Ada Lovelace");
    expect(await page.getByRole("switch", { name: "Share Content" }).getAttribute("aria-checked")).toBe("true");
    await section(page, "Appearance");
    expect(await page.getByRole("button", { name: "dark" }).getAttribute("aria-pressed")).toBe("true");
    await page.screenshot({ path: join(screenshotDir, "settings-appearance.png") });
    await section(page, "Notifications");
    expect(await page.getByRole("switch", { name: "Sound Alerts" }).getAttribute("aria-checked")).toBe("false");
    // Saving the name again keeps the kept preferences.
    await section(page, "Profile");
    await page.getByLabel("Name").fill("Ada King");
    await save(page);
    await page.locator("header").getByRole("button", { name: "Saved!" }).waitFor();
    const again = await account.query<AccountUser>("auth.user.getUser");
    expect(again.name).toBe("Ada King");
    expect(again.preferences).toMatchObject({ theme: "dark", soundEnabled: false });
  });

  it("stores a new picture through storage, refuses what it cannot take, and keeps the stored one after Remove image", async () => {
    const { account } = await signedIn("Hedy");
    const { page } = app!;
    const input = page.getByLabel("Profile picture file");
    const error = page.locator('[data-slot="picture-error"]');

    await input.setInputFiles({ name: "anim.gif", mimeType: "image/gif", buffer: Buffer.from("GIF89a") });
    await expect.poll(() => error.textContent(), SETTLE).toBe("Only JPG, JPEG, and PNG files are allowed");
    // Handed over as a file on disk: a 6 MB buffer is slow to send to the browser.
    const folder = mkdtempSync(join(tmpdir(), "orvanta-picture-"));
    const large = join(folder, "large.png");
    writeFileSync(large, Buffer.concat([PNG, Buffer.alloc(6 * 1024 * 1024)]));
    try {
      await input.setInputFiles(large);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
    await expect.poll(() => error.textContent(), SETTLE).toBe("File size must be less than 5MB");

    await input.setInputFiles({ name: "me.png", mimeType: "image/png", buffer: PNG });
    await page.getByRole("img", { name: "Profile" }).waitFor();
    expect(await error.count()).toBe(0);
    await save(page);
    await page.locator("header").getByRole("button", { name: "Saved!" }).waitFor();
    const stored = (await account.query<AccountUser & { image: string | null }>("auth.user.getUser")).image;
    expect(stored).toMatch(/^http/);
    const picture = await fetch(stored!);
    expect(Buffer.from(await picture.arrayBuffer())).toEqual(PNG);
    await expect.poll(() => page.getByRole("img", { name: "Profile" }).getAttribute("src"), SETTLE).toBe(stored);

    // "Remove image" changes only the page: saving again keeps the stored picture.
    await page.getByRole("button", { name: "Remove image" }).click();
    await page.locator('[data-slot="picture-placeholder"]').waitFor();
    await page.getByLabel("Name").fill("Hedy Lamarr");
    await save(page);
    await page.locator("header").getByRole("button", { name: "Saved!" }).waitFor();
    const after = await account.query<AccountUser & { image: string | null }>("auth.user.getUser");
    expect(after).toMatchObject({ name: "Hedy Lamarr", image: stored });
  });

  it("shows a wrong name's validation text as it is typed and sends nothing", async () => {
    const { account } = await signedIn("Grace");
    const { page } = app!;
    const updates: string[] = [];
    page.on("request", (request) => {
      if (request.url().includes("auth.user.updateUser")) updates.push(request.url());
    });

    await page.getByLabel("Name").fill("G");
    await page.getByText("Name must be at least 2 characters").waitFor();
    await page.screenshot({ path: join(screenshotDir, "settings-invalid-name.png") });
    await page.getByLabel("Name").fill("");
    await page.getByText("Name is required").waitFor();
    // Saved from another section: the profile comes back with the error in view.
    await section(page, "System");
    await save(page);
    await page.getByText("Name is required").waitFor();
    await page.getByLabel("Name").fill("x".repeat(51));
    await page.getByText("Name must be less than 50 characters").waitFor();
    await save(page);

    expect(updates).toEqual([]);
    expect((await account.query<AccountUser>("auth.user.getUser")).name).toBe("Grace");
  });

  it("moves to an unreachable box address through the health gate, and back", async () => {
    await signedIn("Edsger");
    const { page } = app!;
    const unreachable = await closedAddress();
    const devboxHost = new URL(suite.devbox.boxUrl).host;

    await section(page, "System");
    await page.screenshot({ path: join(screenshotDir, "settings-system.png"), fullPage: true });
    const address = page.getByLabel("Orvanta Address");
    // Typed without a scheme, as the connection card allows.
    await address.fill(unreachable.replace("http://", ""));
    await save(page);

    await page.getByRole("heading", { name: "Configura la connessione" }).waitFor({ timeout: 20_000 });
    expect(await page.locator('[data-slot="connection-card"]').textContent()).toContain(
      `Impossibile connettersi a: ${unreachable}`,
    );
    expect(await app!.storage("boxAddress")).toBe(unreachable);

    await page.getByRole("textbox").fill(devboxHost);
    await page.getByRole("button", { name: "Connetti" }).click();
    await page.locator(SETTINGS).waitFor(SETTLE);
    expect(await app!.storage("boxAddress")).toBe(`http://${devboxHost}`);
    await section(page, "System");
    await expect.poll(() => page.getByLabel("Orvanta Address").inputValue(), SETTLE).toBe(`http://${devboxHost}`);
  });

  it("signs out for good: storage, the account session, a reload and a second window", async () => {
    const { sessionToken } = await signedIn("Barbara");
    const { page, context } = app!;
    // This profile also holds an account session of the account server.
    await page.evaluate((bearer) => localStorage.setItem("bearer_token", bearer), sessionToken);
    const second = await context.newPage();
    await second.goto(`${suite.site.url}/`);
    await second.locator(SHELL).waitFor();

    await section(page, "Advanced");
    await page.screenshot({ path: join(screenshotDir, "settings-advanced.png"), fullPage: true });
    await page.getByRole("button", { name: "Log Out" }).click();
    await page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    expect(app!.pathname()).toBe("/");
    expect(await app!.storage("jwt")).toBeNull();
    expect(await app!.storage("bearer_token")).toBeNull();

    // The account server has ended the session.
    const session = await fetch(`${suite.devbox.authUrl}/api/auth/get-session`, {
      headers: { authorization: `Bearer ${sessionToken}` },
    });
    expect(await session.json()).toBeNull();

    // The other window follows, and neither comes back signed in.
    await second.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    await page.reload();
    await page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    await second.goto(`${suite.site.url}/userpage`);
    await second.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    expect(await page.locator(SHELL).count()).toBe(0);
    expect(await second.locator(SHELL).count()).toBe(0);
  });

  it("deletes the account only once confirmed, and the account server then no longer knows the user", async () => {
    const { token } = await signedIn("Alan");
    const { page } = app!;
    await section(page, "Advanced");

    await page.getByRole("button", { name: "Delete Account" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete your account?" });
    await dialog.waitFor();
    await page.screenshot({ path: join(screenshotDir, "settings-delete-confirm.png") });
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    const known = await fetch(`${suite.devbox.authUrl}/api/jwt`, { headers: { authorization: `Bearer ${token}` } });
    expect(known.status).toBe(200);

    await page.getByRole("button", { name: "Delete Account" }).click();
    await dialog.getByRole("button", { name: "Delete Account" }).click();
    await page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    expect(await app!.storage("jwt")).toBeNull();
    const gone = await fetch(`${suite.devbox.authUrl}/api/jwt`, { headers: { authorization: `Bearer ${token}` } });
    expect(gone.status).toBe(401);
    expect(await gone.json()).toEqual({ error: "Invalid token: the user no longer exists" });
  });
});
