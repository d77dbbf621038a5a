// Sharing a collection between users of devbox, each in their own browser profile.

import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { addCollection, boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

const SHELL = '[data-slot="main-area"]';
const SETTLE = { timeout: 20_000, interval: 200 };

interface Person {
  name: string;
  email: string;
  token: string;
  id: string;
  box: BoxClient;
}

interface Entry {
  userId: string;
  editor: boolean;
  owner: boolean;
}

describe("sharing a collection", () => {
  let suite: BrowserSuite;
  const opened: AppPage[] = [];

  beforeAll(async () => {
    suite = await startBrowserSuite();
  }, 300_000);

  afterEach(async () => {
    for (const app of opened.splice(0)) await app.close();
    await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ reset: true }),
    });
  });

  afterAll(async () => {
    await suite?.close();
  });

  async function person(name: string, email: string): Promise<Person> {
    const signedIn = await suite.signInToken(name, email, { boxAdress: suite.devbox.boxUrl });
    return {
      name,
      email,
      token: signedIn.token,
      id: signedIn.user.id,
      box: boxClient(suite.devbox.boxUrl, signedIn.token),
    };
  }

  async function open(who: Person, path: string): Promise<AppPage> {
    const { link } = await suite.signInToken(who.name, who.email, { boxAdress: suite.devbox.boxUrl });
    const app = await suite.open({
      initialLink: link,
      path,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    await app.page.locator(SHELL).waitFor();
    return app;
  }

  const collection = (owner: Person, name: string) => addCollection(owner.box, name);

  const access = (owner: Person, id: string) =>
    owner.box.query<Entry[]>("user.getListOfUsersPermisson", { id, table: "vector" });

  it("adds a viewer who sees the collection at once, hands over ownership and steps down after asking", async () => {
    const olga = await person("Olga Rossi", "olga@example.com");
    const bruno = await person("Bruno Bianchi", "bruno@example.com");
    const id = await collection(olga, "Contratti condivisi");

    const owner = await open(olga, `/dc/vector/${id}/settings`);
    const other = await open(bruno, "/dc");
    await other.page.getByText("Welcome to your workspace!").waitFor();

    const { page } = owner;
    await page.getByText("Share this vector database with team members").waitFor();
    await page.getByLabel("Add a team member").fill("Bruno");
    await page.getByText("bruno@example.com").click();
    await page.getByLabel("Role of Bruno Bianchi").waitFor(SETTLE);
    expect(await page.getByLabel("Role of Bruno Bianchi").inputValue()).toBe("0");

    // Bruno's hub lists the collection without a reload.
    await other.page.getByText("Contratti condivisi").waitFor(SETTLE);

    await page.getByLabel("Role of Bruno Bianchi").selectOption("3");
    await expect
      .poll(async () => (await access(olga, id)).find((e) => e.userId === bruno.id)?.owner, SETTLE)
      .toBe(true);

    await page.getByLabel("Role of Olga Rossi").selectOption("1");
    await page.getByRole("dialog").getByText("Lower your own role?").waitFor();
    await page.getByRole("button", { name: "Continue" }).click();
    await expect
      .poll(async () => (await access(bruno, id)).find((e) => e.userId === olga.id), SETTLE)
      .toMatchObject({ editor: true, owner: false });

    // Bruno takes Olga's access away: her open page gives way to the fallback without a reload.
    await bruno.box.mutate("user.deletePermisson", { id, userId: olga.id, table: "vector" });
    await page.getByText("Vector non esistente o permessi mancanti per visualizzarlo").waitFor(SETTLE);
  });

  it("refuses to leave the collection without an owner, and restores a change the box refused", async () => {
    const anna = await person("Anna Verdi", "anna@example.com");
    const carlo = await person("Carlo Neri", "carlo@example.com");
    const dora = await person("Dora Gialli", "dora@example.com");
    const id = await collection(anna, "Verbali");
    for (const who of [carlo, dora]) {
      await anna.box.mutate("user.createUserPermission", {
        id,
        userId: who.id,
        editor: false,
        owner: false,
        table: "vector",
      });
    }

    const { page } = await open(anna, `/dc/vector/${id}/settings`);
    await page.getByLabel("Role of Dora Gialli").waitFor(SETTLE);
    await page.getByText("Team members with access").waitFor();
    await page.screenshot({ path: join(screenshotDir, "sharing-three-members.png") });

    await page.getByLabel("Role of Anna Verdi").selectOption("1");
    await page.getByText("You need at least one owner").waitFor();
    expect(await page.getByLabel("Role of Anna Verdi").inputValue()).toBe("3");
    expect(await page.getByRole("dialog").count()).toBe(0);

    const armed = await fetch(`${suite.devbox.boxUrl}/dev/fail`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        target: "user.updateUserPermisson",
        status: 500,
        message: "permission store offline",
        count: 2,
      }),
    });
    expect(armed.ok).toBe(true);
    await page.getByLabel("Role of Carlo Neri").selectOption("1");
    await page.getByText("permission store offline").waitFor(SETTLE);
    await expect.poll(() => page.getByLabel("Role of Carlo Neri").inputValue(), SETTLE).toBe("0");
    expect(await page.getByText("Updating...").count()).toBe(0);
    expect((await access(anna, id)).find((e) => e.userId === carlo.id)).toMatchObject({ editor: false, owner: false });
  });
});
