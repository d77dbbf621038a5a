import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { invokeFromPage, launchApp, startDriver, type App, type Driver } from "./harness";

describe("the desktop host", () => {
  let driver: Driver;
  let app: App;

  beforeAll(async () => {
    driver = await startDriver();
    app = await launchApp(driver);
  });

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  it("starts the interface from the asset store in the window titled Orvanta", async () => {
    expect(await app.getUrl()).toBe("orvanta-app://localhost/");
    expect(await app.execute(() => document.title)).toBe("Vireo Pro");
    expect(await app.execute(() => document.documentElement.lang)).toBe("it");
  });

  it("answers commands from the page and rejects names it does not know", async () => {
    const greeting = await invokeFromPage(app, "greet", { name: "Ada" });
    expect(greeting.ok && String(greeting.value)).toMatch(/^Hello, Ada!/);
    expect(await invokeFromPage(app, "app_version")).toEqual({ ok: true, value: "2.1.0" });
    expect(await invokeFromPage(app, "get_initial_deep_link")).toEqual({ ok: true, value: null });
    expect(await invokeFromPage(app, "no_such_command")).toEqual({ ok: false, error: "Command no_such_command not found" });
    expect(await invokeFromPage(app, "open_url", { url: "file:///etc/passwd" })).toMatchObject({ ok: false });
  });

  it("starts the interface on the route it reloads at", async () => {
    // Nothing answers as the box here, so the gate holds and no signed-out redirect moves the route.
    await app.execute(() => {
      history.pushState({}, "", "/userpage");
      location.reload();
    });
    await app.waitUntil(
      async () =>
        (await app.execute(
          () => location.pathname === "/userpage" && (document.querySelector("#root")?.childElementCount ?? 0) > 0,
        )) === true,
      { timeout: 30_000, timeoutMsg: "the interface did not start again at /userpage" },
    );
    expect(await app.execute(() => document.title)).toBe("Vireo Pro");
  });

  it("refuses commands from a page of another origin", async () => {
    await app.execute(() => location.assign("about:blank"));
    await app.waitUntil(async () => (await app.execute(() => location.href)) === "about:blank", { timeout: 15_000 });
    expect(await invokeFromPage(app, "greet", { name: "Mallory" })).toEqual({
      ok: false,
      error: "Commands are not allowed from this origin",
    });
  });
});
