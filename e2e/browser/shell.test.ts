import { join } from "node:path";
import type { Page, Route } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { advanceClock, boxClient, type BoxClient } from "./box-client";
import { screenshotDir, startBrowserSuite, type AppPage, type BrowserSuite } from "./harness";

/** The signed-in shell's main area (the session gate shows it only to a signed-in user). */
const SHELL = '[data-slot="main-area"]';
const SIDEBAR = '[data-slot="sidebar"]';
const RECENT_ENTRY = '[data-slot="nav-projects"] li[data-entry-id]';
/** How long a list or a counter may take to follow the box. */
const SETTLE = { timeout: 10_000, interval: 100 };

interface Recent {
  name: string;
  href: string;
}

describe("the application shell in the browser", () => {
  let suite: BrowserSuite;
  const opened: AppPage[] = [];
  let users = 0;

  beforeAll(async () => {
    suite = await startBrowserSuite();
  }, 300_000);

  afterEach(async () => {
    for (const app of opened.splice(0)) await app.close();
  });

  afterAll(async () => {
    await suite?.close();
  });

  /** A new user of its own for each case, so no case sees another's chats. */
  async function newUser(): Promise<{ link: string; box: BoxClient }> {
    users += 1;
    const { token, link } = await suite.signInToken(`Utente ${users}`, `utente${users}@example.com`);
    return { link, box: boxClient(suite.devbox.boxUrl, token) };
  }

  /**
   * The application, signed in with `link`. The harness names the box by devbox's own host, and a
   * box reached by its network name sends the real-time channel to localhost:3001 (the development
   * rule); reached as "localhost" the box is the same devbox and the channel stays on it.
   */
  async function openSignedIn(link: string, path = "/"): Promise<AppPage> {
    const app = await suite.open({
      initialLink: link,
      path,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    opened.push(app);
    await app.page.locator(SHELL).waitFor();
    return app;
  }

  const sidebarState = (page: Page) => page.locator(SIDEBAR).getAttribute("data-state");
  const sidebarWidth = async (page: Page) =>
    Math.round((await page.locator('[data-slot="sidebar-container"]').boundingBox())?.width ?? -1);

  async function expandSidebar(page: Page): Promise<void> {
    await page.getByRole("main").getByRole("button", { name: "Toggle Sidebar" }).click();
    await page.locator(`${SIDEBAR}[data-state="expanded"]`).waitFor();
    await expect.poll(() => sidebarWidth(page), SETTLE).toBe(256);
  }

  async function recentEntries(page: Page): Promise<Recent[]> {
    return page.locator(RECENT_ENTRY).evaluateAll((items) =>
      items.map((item) => {
        const link = item.querySelector("a");
        return { name: link?.textContent ?? "", href: link?.getAttribute("href") ?? "" };
      }),
    );
  }

  async function createChat(box: BoxClient, name: string): Promise<Recent & { id: string }> {
    const id = await box.query<string>("chat.bson", null);
    await box.mutate("chat.createCustomChat", { id, name });
    await advanceClock(suite.devbox.boxUrl, 60_000);
    return { id, name, href: `/inter/chat/${id}` };
  }

  async function createDocument(box: BoxClient, name: string): Promise<Recent & { id: string }> {
    const { id } = await box.mutate<{ id: string }>("editor.createBlank", { title: name });
    await advanceClock(suite.devbox.boxUrl, 60_000);
    return { id, name, href: `/inter/editor/${id}` };
  }

  const strip = ({ name, href }: Recent): Recent => ({ name, href });

  it("lists the six most recent chats and documents, newest first, a document edited last on top", async () => {
    const { link, box } = await newUser();
    const [c1, d1, c2, c3, d2, c4, c5, d3] = [
      await createChat(box, "Chat uno"),
      await createDocument(box, "Documento uno"),
      await createChat(box, "Chat due"),
      await createChat(box, "Chat tre"),
      await createDocument(box, "Documento due"),
      await createChat(box, "Chat quattro"),
      await createChat(box, "Chat cinque"),
      await createDocument(box, "Documento tre"),
    ];
    // The oldest document, renamed after everything else, is the most recent of all.
    await box.mutate("editor.setEditor", { editorId: d1.id, name: "Documento ripreso" });
    const d1renamed = { ...d1, name: "Documento ripreso" };

    const { page } = await openSignedIn(link);
    await expandSidebar(page);
    await page.getByText("Ultime interazioni").waitFor();
    await expect.poll(() => recentEntries(page), SETTLE).toEqual([d1renamed, d3, c5, c4, d2, c3].map(strip));
    for (const older of [c1, c2]) expect(await page.locator(`[data-entry-id="${older.id}"]`).count()).toBe(0);
    await page.screenshot({ path: join(screenshotDir, "shell-recent.png") });

    // The list ends with the way to every interaction; an entry opens its screen.
    expect(
      await page.locator('[data-slot="nav-projects"]').getByRole("link", { name: "More" }).getAttribute("href"),
    ).toBe("/inter");
    await page.getByRole("link", { name: "Chat cinque" }).click();
    await page.waitForURL((url) => url.pathname === c5.href);
    await page.locator(`[data-entry-id="${c5.id}"] [data-active="true"]`).waitFor();
  });

  it.each([
    { kind: "chat", make: createChat, read: "chat.getChat" },
    { kind: "document", make: createDocument, read: "editor.get" },
  ])("deleting the open $kind goes to / before the entry leaves the list", async ({ make, read }) => {
    const { link, box } = await newUser();
    const kept = await createChat(box, "Resta qui");
    const doomed = await make(box, "Da eliminare");
    const { page } = await openSignedIn(link, doomed.href);
    await expandSidebar(page);
    const entry = page.locator(`[data-entry-id="${doomed.id}"]`);
    await entry.locator('[data-active="true"]').waitFor();

    // Hold the deletion at the wire to see the state between leaving the screen and the answer.
    let held: (route: Route) => void = () => undefined;
    const deletionSent = new Promise<Route>((resolve) => (held = resolve));
    await page.route(
      (url) => /\/api\/trpc\/(chat\.deleteChat|editor\.delete)\b/.test(url.pathname),
      (route) => (route.request().method() === "POST" ? held(route) : route.continue()),
    );

    await entry.hover();
    await page.getByRole("button", { name: "Azioni per Da eliminare" }).click();
    await page.getByRole("menuitem", { name: "Elimina" }).click();
    // Sent once the few seconds in which "Annulla" could stop it are over.
    const request = await deletionSentWithin(deletionSent, 15_000);
    expect(new URL(page.url()).pathname).toBe("/");
    // Still listed, with its spinner, while the box has not answered.
    expect(await entry.count()).toBe(1);
    await entry.locator(".animate-spin").waitFor();

    await request.continue();
    await entry.waitFor({ state: "detached" });
    await expect.poll(() => recentEntries(page), SETTLE).toEqual([strip(kept)]);
    expect(new URL(page.url()).pathname).toBe("/");
    expect(await box.query(read, doomed.id)).toBeNull();

    // The menu that went with the entry leaves nothing behind: the rest of the window still answers.
    await page.getByRole("link", { name: "Resta qui" }).click();
    await page.waitForURL((url) => url.pathname === kept.href);
  });

  it("deletes a recent entry from the keyboard only on Elimina, and not when Annulla is pressed in time", async () => {
    const { link, box } = await newUser();
    const kept = await createChat(box, "Resta qui");
    const doomed = await createChat(box, "Da eliminare");
    const { page } = await openSignedIn(link, kept.href);
    await expandSidebar(page);
    const deletions: string[] = [];
    await page.route(
      (url) => /\/api\/trpc\/chat\.deleteChat\b/.test(url.pathname),
      (route) => {
        if (route.request().method() === "POST") deletions.push(route.request().url());
        return route.continue();
      },
    );
    const action = page.getByRole("button", { name: "Azioni per Da eliminare" });
    const menuItem = page.getByRole("menuitem", { name: "Elimina" });
    const undo = page.getByRole("button", { name: "Annulla" });

    // Opening the menu with ArrowDown and leaving it with Escape changes nothing.
    await action.focus();
    await page.keyboard.press("ArrowDown");
    await menuItem.waitFor();
    await page.keyboard.press("Escape");
    await menuItem.waitFor({ state: "detached" });

    // "Elimina" offers "Annulla" first; taking it keeps the chat.
    await action.focus();
    await page.keyboard.press("ArrowDown");
    await menuItem.waitFor();
    await page.keyboard.press("Enter");
    await undo.waitFor();
    expect(deletions).toEqual([]);
    await undo.focus();
    await page.keyboard.press("Enter");
    await undo.waitFor({ state: "detached" });
    await page.locator(`[data-entry-id="${doomed.id}"] .animate-spin`).waitFor({ state: "detached" });
    expect(deletions).toEqual([]);
    expect(await box.query("chat.getChat", doomed.id)).not.toBeNull();

    // Elimina without Annulla: sent after the wait, and the entry leaves.
    await action.focus();
    await page.keyboard.press("ArrowDown");
    await menuItem.waitFor();
    await page.keyboard.press("Enter");
    await page.locator(`[data-entry-id="${doomed.id}"]`).waitFor({ state: "detached", timeout: 20_000 });
    expect(deletions).toHaveLength(1);
    expect(await box.query("chat.getChat", doomed.id)).toBeNull();
    await expect.poll(() => recentEntries(page), SETTLE).toEqual([strip(kept)]);
  });

  it("keeps the shell and lists what it can read when the box answers the recent lists badly", async () => {
    const { link, box } = await newUser();
    const readable = await createChat(box, "Leggibile");
    const force = (path: string, answer: unknown) =>
      fetch(`${suite.devbox.boxUrl}/dev/answers`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(answer === undefined ? { reset: true } : { path, answer }),
      }).then((response) => expect(response.ok).toBe(true));
    try {
      await force("chat.getLast", [
        null,
        { name: "Senza id" },
        { id: "x1", name: { testo: "non un testo" } },
        { id: readable.id, name: "Leggibile", createdAt: "2025-01-01T09:00:00.000Z" },
      ]);
      await force("editor.getLast", { not: "a list" });
      const { page, consoleLines } = await openSignedIn(link);
      await expandSidebar(page);
      await expect.poll(() => recentEntries(page), SETTLE).toEqual([strip(readable)]);
      expect(await page.getByText("Something went wrong").count()).toBe(0);
      expect(consoleLines.some((line) => line.includes("unreadable form"))).toBe(true);
    } finally {
      await force("", undefined);
    }
  });

  it("connects the real-time channel to a box addressed by its network name", async () => {
    const { link } = await newUser();
    // The harness builds the interface with devbox's own host as the box's network name.
    const app = await suite.open({ initialLink: link, storage: { boxAddress: suite.devbox.boxUrl } });
    opened.push(app);
    await app.page.locator(SHELL).waitFor();
    await expandSidebar(app.page);
    await app.page.locator('[data-slot="server-status-card"][data-state="connected"]').waitFor({ timeout: 15_000 });
    expect(app.consoleLines.some((line) => line.includes("localhost:3001"))).toBe(false);
  });

  it('shows "Connected" and follows the users online as a second client comes and goes', async () => {
    const { link } = await newUser();
    const first = await openSignedIn(link);
    await expandSidebar(first.page);
    const card = first.page.locator('[data-slot="server-status-card"]');
    await expect.poll(() => card.getByRole("status").textContent(), SETTLE).toBe("Connected");
    const online = card.getByTestId("users-online");
    // Clients of earlier cases may still be leaving: the count settles on this window alone. A
    // client closed while it was still long-polling is only dropped by the box when its pings stop
    // (25 s apart, 20 s to answer), so the wait covers that.
    await expect.poll(() => online.textContent(), { timeout: 60_000, interval: 200 }).toBe("1");
    await first.page.screenshot({ path: join(screenshotDir, "shell-status.png") });

    // The box counts connections: every screen of a window shares the window's one connection,
    // even those that ask for it while it is still being made, so each window counts once.
    const second = await openSignedIn(link);
    await expandSidebar(second.page);
    const secondOnline = second.page.locator('[data-slot="server-status-card"]').getByTestId("users-online");
    await expect.poll(() => online.textContent(), SETTLE).toBe("2");
    await expect.poll(() => secondOnline.textContent(), SETTLE).toBe("2");

    opened.splice(opened.indexOf(second), 1);
    await second.close();
    await expect.poll(() => online.textContent(), SETTLE).toBe("1");
    expect(await card.getByRole("status").textContent()).toBe("Connected");
  }, 120_000);

  it("toggles the sidebar with Ctrl+B and the header button, writing the sidebar_state cookie, and starts collapsed again", async () => {
    const { link } = await newUser();
    const app = await openSignedIn(link);
    const { page, context } = app;
    const width = () => sidebarWidth(page);
    const cookie = async () => (await context.cookies()).find((c) => c.name === "sidebar_state");

    expect(await sidebarState(page)).toBe("collapsed");
    await expect.poll(width, SETTLE).toBe(48);
    expect(await cookie()).toBeUndefined();

    const steps: { press: () => Promise<void>; state: string; px: number; value: string }[] = [
      { press: () => page.keyboard.press("Control+B"), state: "expanded", px: 256, value: "true" },
      { press: () => page.keyboard.press("Control+b"), state: "collapsed", px: 48, value: "false" },
      {
        press: () => page.getByRole("main").getByRole("button", { name: "Toggle Sidebar" }).click(),
        state: "expanded",
        px: 256,
        value: "true",
      },
    ];
    for (const step of steps) {
      await step.press();
      await page.locator(`${SIDEBAR}[data-state="${step.state}"]`).waitFor();
      await expect.poll(width, SETTLE).toBe(step.px);
      const written = await cookie();
      expect(written).toMatchObject({ value: step.value, path: "/" });
      // Kept for 7 days.
      expect(Math.abs(written!.expires - (Date.now() / 1000 + 604_800))).toBeLessThan(120);
    }

    // Written but never read back: a new start is collapsed again.
    await page.reload();
    await page.locator(SHELL).waitFor();
    expect(await sidebarState(page)).toBe("collapsed");
    expect((await cookie())?.value).toBe("true");
  });

  it("replaces an unknown path by / without an error", async () => {
    const { link } = await newUser();
    const paths = [
      "/nowhere",
      "/inter/chat",
      "/inter/unknown/place",
      "/dc/vector",
      "/dc/plugins/extra/deep",
      "/userpage/more",
    ];
    const app = await openSignedIn(link, paths[0]);
    for (const [index, path] of paths.entries()) {
      if (index > 0) await app.page.goto(suite.site.url + path);
      await app.page.waitForURL((url) => url.pathname === "/");
      await app.page.locator(SHELL).waitFor();
      await app.page.getByRole("heading", { name: "Nuova chat", exact: true }).waitFor();
    }
    // Nothing reached the error boundary on the way.
    expect(app.consoleLines.filter((line) => line.includes("ErrorBoundary"))).toEqual([]);
  });
});

/** The held deletion request, or a clear failure once the deadline passes. */
async function deletionSentWithin(sent: Promise<Route>, ms: number): Promise<Route> {
  let timer: NodeJS.Timeout | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no deletion request within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([sent, deadline]);
  } finally {
    clearTimeout(timer);
  }
}
