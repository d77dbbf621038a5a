// A conversation in the real host: the interface in the host's web view signs in with a token,
// sends one message to devbox's chat endpoint and shows the streamed reply.
import type { Devbox } from "@orvanta/devbox";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchApp, startDemoDevbox, startDriver, type App, type Driver } from "./harness";

const CHAT = "[data-slot=chat]";

describe("a chat in the desktop host", () => {
  let devbox: Devbox | undefined;
  let driver: Driver | undefined;
  let app: App | undefined;

  beforeAll(async () => {
    devbox = await startDemoDevbox();
    driver = await startDriver();
    app = await launchApp(driver);
    const reply = await fetch(`${devbox.authUrl}/dev/token`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ name: "Ada Lovelace", email: "ada@example.com" }),
      signal: AbortSignal.timeout(10_000),
    });
    const { token } = (await reply.json()) as { token: string };
    // A machine that signed in before: the token and the box address are in its storage.
    await app.execute(
      (box: string, jwt: string) => {
        localStorage.setItem("boxAddress", box);
        localStorage.setItem("jwt", jwt);
      },
      devbox.boxUrl,
      JSON.stringify(token),
    );
    await app.refresh();
  }, 180_000);

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    await driver?.stop();
    await devbox?.close();
  });

  it("sends one message and shows the streamed answer", async () => {
    if (!app) throw new Error("the desktop app did not start");
    const input = await app.$("textarea[aria-label=Messaggio]");
    await input.waitForExist({ timeout: 60_000 });
    await input.click();
    await input.setValue("Quanto fa 12*7?");
    await app.keys("Enter");

    const calc = await app.$("[data-part=tool-invocation][data-tool-name=calculate][data-tool-state=result]");
    await calc.waitForExist({ timeout: 30_000 });
    await (await app.$(`${CHAT}[data-status=ready]`)).waitForExist({ timeout: 30_000 });
    // The text as the page holds it (a view fading in counts as hidden for the driver's getText).
    const result = await app.execute(
      () => document.querySelector("[data-part=tool-invocation][data-tool-name=calculate]")?.textContent ?? "",
    );
    expect(result).toContain("84");

    const roles = await app.execute(() =>
      [...document.querySelectorAll("[data-slot=chat-message]")].map((m) => m.getAttribute("data-role")),
    );
    expect(roles).toEqual(["user", "assistant"]);
    const answer = await app.execute(() =>
      [...document.querySelectorAll("[data-slot=chat-message][data-role=assistant] [data-part=text]")]
        .map((p) => p.textContent ?? "")
        .join(""),
    );
    expect(answer.length).toBeGreaterThan(0);
  });
});
