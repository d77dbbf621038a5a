import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

// The sign-in goes through the account server's validation first: give it time on a busy machine.
const SETTLE = { timeout: 15_000, interval: 100 };

/** The signed-in shell's main area (the session gate shows it only to a signed-in user). */
const SHELL = '[data-slot="main-area"]';

describe("signing in and out in the browser", () => {
  let suite: BrowserSuite;
  let app: AppPage | undefined;
  let secrets: string[];

  beforeAll(async () => {
    suite = await startBrowserSuite();
  }, 300_000);

  afterEach(async () => {
    const lines = app?.consoleLines.join("\n") ?? "";
    await app?.close();
    app = undefined;
    // No console line carries a token or a link's query.
    for (const secret of secrets) expect(lines).not.toContain(secret);
    expect(lines).not.toContain("token=");
    secrets = [];
  });

  afterAll(async () => {
    await suite?.close();
  });

  /** Makes the account server's token validation drop every request unanswered, or answer again. */
  async function silenceValidation(silent: boolean) {
    const response = await fetch(`${suite.devbox.authUrl}/dev/validation`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ silent }),
    });
    expect(response.ok).toBe(true);
  }

  async function tokenFor(name: string) {
    const issued = await suite.signInToken(name, `${name.toLowerCase()}@example.com`);
    secrets = [issued.token, issued.sessionToken];
    return issued;
  }

  it("signs in with a token pasted into the form, after the browser was asked to open the account server", async () => {
    const { token } = await tokenFor("Ada");
    app = await suite.open();
    const { page } = app;
    await page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    await page.screenshot({ path: join(screenshotDir, "sign-in.png") });

    await page.getByRole("button", { name: "Accedi gratis" }).click();
    await page.getByText("Creazione account tramite browser web").waitFor();
    expect((await app.invoked()).filter((c) => c.cmd === "open_url").map((c) => c.args)).toEqual([
      { url: suite.devbox.authUrl },
    ]);
    await page.getByRole("button", { name: "Inserisci token di autorizzazione per accedere" }).click();

    const field = page.getByPlaceholder("Incolla il tuo token di autorizzazione qui");
    await field.fill("   ");
    expect(await page.getByRole("button", { name: "Accedi", exact: true }).isDisabled()).toBe(true);
    await page.screenshot({ path: join(screenshotDir, "sign-in-token-form.png") });
    await field.fill(`  ${token}\n`);
    await page.getByRole("button", { name: "Accedi", exact: true }).click();

    await page.locator(SHELL).waitFor();
    expect(await app.storage("jwt")).toBe(JSON.stringify(token));
  });

  it("signs in when the host hands over a sign-in link", async () => {
    const { link } = await tokenFor("Grace");
    app = await suite.open();
    await app.page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    await app.emit("deep-link", link);
    await app.page.locator(SHELL).waitFor();
  });

  it("signs in with the link the application was started with", async () => {
    const { link, token } = await tokenFor("Edsger");
    app = await suite.open({ initialLink: link });
    await app.page.locator(SHELL).waitFor();
    expect(await app.storage("jwt")).toBe(JSON.stringify(token));
    expect((await app.invoked()).filter((c) => c.cmd === "get_initial_deep_link")).toHaveLength(1);
  });

  it("does not apply the launch link again when the page is reloaded after signing out", async () => {
    const { link, token } = await tokenFor("Niklaus");
    app = await suite.open({ initialLink: link });
    const { page } = app;
    await page.locator(SHELL).waitFor();
    expect(await app.storage("jwt")).toBe(JSON.stringify(token));

    // What signing out leaves behind; the host still holds the link it was started with.
    await page.evaluate(() => localStorage.removeItem("jwt"));
    await page.reload();
    await page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    await page.waitForFunction(() => window.sessionStorage.getItem("orvanta.launchLinkApplied") !== null);
    expect(await page.locator(SHELL).count()).toBe(0);
    expect(await app.storage("jwt")).toBeNull();
  });

  it("asks before a link signs another account in over the signed-in one, and keeps the choice over a reload", async () => {
    const first = await tokenFor("Ada");
    const other = await suite.signInToken("Grace", "grace@example.com");
    secrets = [first.token, first.sessionToken, other.token, other.sessionToken];
    app = await suite.open({ initialLink: first.link });
    const { page } = app;
    await page.locator(SHELL).waitFor();

    const dialog = page.getByRole("dialog", { name: "Accedere come Grace?" });
    await app.emit("deep-link", other.link);
    await dialog.waitFor();
    const text = (await dialog.textContent()) ?? "";
    expect(text).toContain("Ada (ada@example.com)");
    expect(text).toContain("Grace (grace@example.com)");
    await page.screenshot({ path: join(screenshotDir, "sign-in-switch.png") });
    await dialog.getByRole("button", { name: "Annulla" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await app.storage("jwt")).toBe(JSON.stringify(first.token));

    await app.emit("deep-link", other.link);
    await dialog.getByRole("button", { name: "Accedi" }).click();
    await expect.poll(() => app!.storage("jwt"), SETTLE).toBe(JSON.stringify(other.token));
    await page.locator(SHELL).waitFor();

    // A link for the user already signed in needs no question.
    const again = await suite.signInToken("Grace", "grace@example.com");
    secrets.push(again.token, again.sessionToken);
    await app.emit("deep-link", again.link);
    await expect.poll(() => app!.storage("jwt"), SETTLE).toBe(JSON.stringify(again.token));
    expect(await dialog.count()).toBe(0);

    // Reloading does not bring the launch link (Ada's) back over the newer sign-in.
    await page.reload();
    await page.locator(SHELL).waitFor();
    expect(await app.storage("jwt")).toBe(JSON.stringify(again.token));
    expect(await page.getByRole("dialog").count()).toBe(0);
  });

  it("ignores a link whose token the account server refuses: the session and the path stay, and a toast says so", async () => {
    const { link, token } = await tokenFor("Barbara");
    app = await suite.open({ initialLink: link, path: "/userpage" });
    const { page } = app;
    await page.locator(SHELL).waitFor();

    // What any web page can make the system open.
    await app.emit("deep-link", "orvanta://auth?token=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJub2JvZHkifQ.Zm9yZ2Vk");
    await page.getByText("Il link di accesso non è valido").waitFor();
    await page.screenshot({ path: join(screenshotDir, "sign-in-link-refused.png") });
    expect(app.pathname()).toBe("/userpage");
    expect(await page.locator(SHELL).count()).toBe(1);
    expect(await app.storage("jwt")).toBe(JSON.stringify(token));
  });

  it("does not apply a link the account server leaves unanswered, and checks it again on Riprova", async () => {
    const first = await tokenFor("Ada");
    const other = await suite.signInToken("Grace", "grace@example.com");
    secrets = [first.token, first.sessionToken, other.token, other.sessionToken];
    app = await suite.open({ initialLink: first.link });
    const { page } = app;
    await page.locator(SHELL).waitFor();

    await silenceValidation(true);
    try {
      await app.emit("deep-link", other.link);
      await page.getByText("Impossibile verificare il link di accesso").waitFor();
      expect(await page.locator(SHELL).count()).toBe(1);
      expect(await app.storage("jwt")).toBe(JSON.stringify(first.token));
    } finally {
      await silenceValidation(false);
    }

    // Checked now: a link for another account still asks first.
    await page.getByRole("button", { name: "Riprova" }).click();
    const dialog = page.getByRole("dialog", { name: "Accedere come Grace?" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Accedi" }).click();
    await expect.poll(() => app!.storage("jwt"), SETTLE).toBe(JSON.stringify(other.token));
  });

  it("stays signed out on a refused link when nobody is signed in", async () => {
    secrets = [];
    app = await suite.open();
    const { page } = app;
    await page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    await app.emit("deep-link", "orvanta://auth?token=not-a-token");
    await page.getByText("Il link di accesso non è valido").waitFor();
    await page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    expect(await app.storage("jwt")).toBeNull();
  });

  it("returns to the sign-in screen when the account session ends", async () => {
    const { sessionToken } = await tokenFor("Alan");
    app = await suite.open({ storage: { bearer_token: sessionToken } });
    const { page } = app;
    await page.locator(SHELL).waitFor();

    // Signed out at the account server (another window, an administrator); the window learns it
    // when it is shown again.
    const signOut = await fetch(`${suite.devbox.authUrl}/api/auth/sign-out`, {
      method: "POST",
      headers: { authorization: `Bearer ${sessionToken}`, "content-type": "application/json" },
      body: "{}",
    });
    expect(signOut.ok).toBe(true);
    await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    await page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    expect(await page.locator(SHELL).count()).toBe(0);
  });

  it("replaces any other path by / while signed out", async () => {
    secrets = [];
    app = await suite.open({ path: "/userpage" });
    await app.page.getByRole("heading", { name: "Benvenuto su Orvanta" }).waitFor();
    await app.page.waitForURL((url) => url.pathname === "/");
  });
});
