// Typing into a document in the real host: the text is saved to the box by itself and is there
// again after the window reloads.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Devbox } from "@orvanta/devbox";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { boxClient, type BoxClient } from "../browser/box-client";
import { screenshotDir } from "../browser/harness";
import { demoUser, launchSignedIn, startDemoDevbox, startDriver, type App, type Driver } from "./harness";

const DOCUMENT = '[aria-label="Main content area, start typing to enter text."]';

describe("the editor in the desktop application", () => {
  let devbox: Devbox | undefined;
  let driver: Driver | undefined;
  let app: App | undefined;
  let box: BoxClient;
  let documentId: string;

  beforeAll(async () => {
    devbox = await startDemoDevbox();
    const { token, link } = await demoUser(devbox, "Ada Lovelace", "ada@example.com");
    box = boxClient(devbox.boxUrl, token);
    ({ id: documentId } = await box.mutate<{ id: string }>("editor.createBlank", { title: "Dal desktop" }));
    driver = await startDriver();
    app = await launchSignedIn(driver, devbox, link, `/inter/editor/${documentId}`);
  }, 180_000);

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    await driver?.stop();
    await devbox?.close();
  });

  it("saves what is typed by itself and shows it after a reload", async () => {
    if (!app) throw new Error("the desktop app did not start");
    const document = await app.$(DOCUMENT);
    await document.waitForExist({ timeout: 30_000 });
    await document.click();
    // One key at a time: WebKitWebDriver drops the second of two equal keys in one sequence
    // (a plain textarea shows the same).
    for (const key of "Scritto nella finestra") await app.keys(key);
    await app.waitUntil(
      async () =>
        (await box.query<{ data: string }>("editor.get", documentId)).data === "<p>Scritto nella finestra</p>",
      { timeout: 20_000, timeoutMsg: "the typed text did not reach the box" },
    );
    await app.refresh();
    const again = await app.$(DOCUMENT);
    await again.waitForExist({ timeout: 30_000 });
    await app.waitUntil(async () => (await again.getText()) === "Scritto nella finestra", {
      timeout: 15_000,
      timeoutMsg: "the saved text did not show after the reload",
    });
    expect(await again.getText()).toBe("Scritto nella finestra");
    mkdirSync(screenshotDir, { recursive: true });
    await app.saveScreenshot(join(screenshotDir, "editor-desktop.png"));
  });
});
