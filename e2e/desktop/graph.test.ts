// The knowledge graph in the real host: the graph view's worker lays the graph out and draws it on
// a canvas of its own, and the page shows that picture, in WebKitGTK as in Chromium.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Devbox } from "@orvanta/devbox";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { addCollection, boxClient, uploadTexts } from "../browser/box-client";
import { screenshotDir } from "../browser/harness";
import { demoUser, launchSignedIn, startDemoDevbox, startDriver, type App, type Driver } from "./harness";

const NOTES = [
  "Mario Rossi lavora a Bologna per Tecnoservizi Srl. La società ha firmato un contratto con Banca Adriatica.",
  "Rossi incontra Giulia Conti a Milano ogni settimana. Giulia Conti dirige l'ufficio acquisti di Tecnoservizi Srl.",
  "Contratto rinnovato a Castelvetro con Mario Rossi e Giulia Conti. Il progetto Orione riguarda la Banca d'Italia.",
];

describe("the knowledge graph in the desktop application", () => {
  let devbox: Devbox | undefined;
  let driver: Driver | undefined;
  let app: App | undefined;

  beforeAll(async () => {
    devbox = await startDemoDevbox();
    const { token, link } = await demoUser(devbox, "Ada Lovelace", "ada@example.com");
    const box = boxClient(devbox.boxUrl, token);
    const id = await addCollection(box, "Fornitori");
    await uploadTexts(
      devbox.boxUrl,
      token,
      id,
      NOTES.map((text, i) => [`nota-${i + 1}.txt`, text]),
    );
    await devbox.idle();
    await box.mutate("vector.startGraphRAGAnalysis", { collectionId: id, forceReprocess: false });
    await devbox.idle();

    driver = await startDriver();
    app = await launchSignedIn(driver, devbox, link, `/dc/vector/${id}`);
  }, 180_000);

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    await driver?.stop();
    await devbox?.close();
  });

  it("draws the graph in the web view and shows a node's neighbours", async () => {
    if (!app) throw new Error("the desktop app did not start");
    await app.waitUntil(
      () =>
        app!.execute(() => {
          const details = [...document.querySelectorAll("button")].find((b) => b.textContent === "View Details");
          details?.click();
          return details !== undefined;
        }),
      { timeout: 30_000, timeoutMsg: 'no "View Details" on the graph card' },
    );
    const drawing = await app.$('[data-slot="graph-canvas"][data-drawn] canvas');
    await drawing.waitForExist({ timeout: 30_000 });
    await drawing.scrollIntoView({ block: "center" });

    // The picture on the page's canvas: coloured nodes on white, not an empty view.
    const coloured = await app.execute(() => {
      const canvas = document.querySelector<HTMLCanvasElement>('[data-slot="graph-canvas"] canvas')!;
      const { data } = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height);
      let count = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i + 2] > data[i] + 60) count++; // blue or violet
      return count;
    });
    expect(coloured).toBeGreaterThan(50);

    const search = await app.$('input[aria-label="Search the graph"]');
    await search.setValue("giulia");
    await app.keys("Enter");
    const first = await app.$('[data-slot="graph-neighbours"] li');
    await first.waitForExist({ timeout: 10_000 });
    expect(await first.getText()).toContain("Mario Rossi");

    mkdirSync(screenshotDir, { recursive: true });
    await app.saveScreenshot(join(screenshotDir, "desktop-graph.png"));
  });
});
