// A sign-in link reaching the application the way a browser delivers it: the desktop starts the
// program with the link. When it already runs, that second process hands the link to the running
// one and ends; when it does not, the program starts with the link. Either way the window's
// interface has the account server (devbox) validate the token and opens the shell.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Devbox } from "@orvanta/devbox";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  hostBinary,
  hostPid,
  invokeFromPage,
  launchApp,
  startDemoDevbox,
  startDriver,
  type App,
  type Driver,
} from "./harness";

/** The signed-in shell's main area. */
const SHELL = "[data-slot=main-area]";

async function issueSignIn(devbox: Devbox): Promise<{ token: string; link: string }> {
  const reply = await fetch(`${devbox.authUrl}/dev/token`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ name: "Grace Hopper", email: "grace@example.com" }),
    signal: AbortSignal.timeout(10_000),
  });
  if (!reply.ok) throw new Error(`devbox answered ${reply.status} to the token request`);
  return (await reply.json()) as { token: string; link: string };
}

/** Starts the host as the desktop would for a link, with the running instance's user directories. */
function launchAgain(driver: Driver, args: string[]): Promise<{ code: number | null; output: string }> {
  return new Promise((done, fail) => {
    const child = spawn(hostBinary, args, {
      stdio: ["ignore", "pipe", "pipe"],
      env: {
        ...process.env,
        HOME: driver.home,
        XDG_DATA_HOME: join(driver.home, "data"),
        XDG_CONFIG_HOME: join(driver.home, "config"),
        XDG_CACHE_HOME: join(driver.home, "cache"),
        XDG_RUNTIME_DIR: join(driver.home, "run"),
        ORVANTA_BLE: "simulated",
      },
    });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      fail(new Error(`the second launch did not end within 60 s:\n${output}`));
    }, 60_000);
    child.on("error", fail);
    child.on("close", (code) => {
      clearTimeout(timer);
      done({ code, output });
    });
  });
}

const pageText = (app: App) => app.execute(() => document.body.innerText);

/** The arguments of a process as any local user reads them. */
const commandLine = (pid: number) => readFileSync(`/proc/${pid}/cmdline`, "latin1");

describe("deep links on the desktop", () => {
  let devbox: Devbox | undefined;
  let driver: Driver | undefined;
  let app: App | undefined;

  beforeAll(async () => {
    // Signing in needs the account server at the address built into the interface.
    devbox = await startDemoDevbox();
    driver = await startDriver();
    app = await launchApp(driver);
    await app.execute((box: string) => localStorage.setItem("boxAddress", box), devbox.boxUrl);
    await app.refresh();
  }, 180_000);

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    await driver?.stop();
    await devbox?.close();
  });

  it("plays the intro video of the sign-in screen from the asset store", async () => {
    if (!app) throw new Error("the desktop app did not start");
    await app.waitUntil(async () => (await pageText(app!)).includes("Benvenuto su Orvanta"), {
      timeout: 30_000,
      timeoutMsg: "the sign-in screen did not show",
    });
    const state = () =>
      app!.execute(() => {
        const video = document.querySelector("video");
        if (!video) return "no video";
        if (video.error) return `media error ${video.error.code}: ${video.error.message}`;
        return !video.paused && video.currentTime > 0 ? "playing" : "waiting";
      });
    await app
      .waitUntil(async () => (await state()) !== "waiting", { timeout: 30_000, interval: 200 })
      .catch(() => undefined);
    expect(await state()).toBe("playing");
  });

  it("a link whose query holds a token signs the user in, through the account server's validation", async () => {
    if (!app || !driver || !devbox) throw new Error("the desktop app did not start");
    await app.waitUntil(async () => (await pageText(app!)).includes("Benvenuto su Orvanta"), {
      timeout: 30_000,
      timeoutMsg: "the sign-in screen did not show",
    });

    const { token, link } = await issueSignIn(devbox);
    expect(link.startsWith("orvanta://")).toBe(true);
    const second = await launchAgain(driver, [link]);
    expect(second.code).toBe(0);
    // The second process writes the link it was given, but never its query.
    expect(second.output).not.toContain(token);
    expect(second.output).not.toContain("token=");

    await (await app.$(SHELL)).waitForExist({ timeout: 30_000 });
    expect(await app.execute(() => localStorage.getItem("jwt"))).toBe(JSON.stringify(token));
  });
});

describe("a sign-in link starting the desktop application", () => {
  let devbox: Devbox | undefined;
  let driver: Driver | undefined;
  let app: App | undefined;

  beforeAll(async () => {
    devbox = await startDemoDevbox();
    // A driver of its own: its user directories hold no session and no box address yet.
    driver = await startDriver();
  }, 180_000);

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    await driver?.stop();
    await devbox?.close();
  });

  it("signs the user in once, and a reload after signing out does not sign in again", async () => {
    if (!driver || !devbox) throw new Error("the desktop driver did not start");
    const { token, link } = await issueSignIn(devbox);
    app = await launchApp(driver, [link]);
    const session = app;
    // Read, then blanked: other local users see the link without its query.
    const pid = hostPid();
    expect(commandLine(pid)).toContain(link.slice(0, link.indexOf("?")));
    expect(commandLine(pid)).not.toContain(token);
    expect(commandLine(pid)).not.toContain("token=");

    // The link's token is taken (a fresh profile has none) ...
    await session.waitUntil(async () => (await session.execute(() => localStorage.getItem("jwt"))) !== null, {
      timeout: 30_000,
      timeoutMsg: "the launch link's token was not taken",
    });
    expect(await session.execute(() => localStorage.getItem("jwt"))).toBe(JSON.stringify(token));
    // ... and, once the interface knows where the box is, the shell opens signed in.
    await session.execute((box: string) => localStorage.setItem("boxAddress", box), devbox.boxUrl);
    await session.refresh();
    await (await session.$(SHELL)).waitForExist({ timeout: 30_000 });
    expect(await session.execute(() => localStorage.getItem("jwt"))).toBe(JSON.stringify(token));

    // The host keeps its launch link for its whole life; a reload must not apply it again.
    await session.execute(() => localStorage.removeItem("jwt"));
    await session.refresh();
    await session.waitUntil(async () => (await pageText(session)).includes("Benvenuto su Orvanta"), {
      timeout: 30_000,
      timeoutMsg: "the sign-in screen did not show after signing out and reloading",
    });
    expect(await session.$(SHELL).isExisting()).toBe(false);
    expect(await session.execute(() => localStorage.getItem("jwt"))).toBeNull();

    // The host names the link it was started with, never its query.
    const announced = `Initial deep link: ${link.slice(0, link.indexOf("?"))}`;
    await session.waitUntil(async () => driver!.output().includes(announced), {
      timeout: 10_000,
      timeoutMsg: "the host's output does not name the launch link",
    });
    expect(driver.output()).not.toContain(token);
    expect(driver.output()).not.toContain("token=");

    // Signed out, "Restart Now": the new process starts without the launch link, so nothing can
    // sign the old user back in. (It replaces the old one under the same process id.)
    void invokeFromPage(session, "restart_app").catch(() => {});
    // (While the process is between the two programs its arguments read as empty.)
    const restarted = () => commandLine(pid).startsWith(`${hostBinary}\0`) && !commandLine(pid).includes("orvanta://");
    await session.waitUntil(async () => restarted(), {
      timeout: 30_000,
      timeoutMsg: "the host did not restart without its launch link",
    });
    expect(commandLine(pid).split("\0").slice(1)).toEqual(["--automation", ""]);
    expect(driver.output().split("Initial deep link:").length).toBe(2);
    // The restarted host is no longer the driver's to end.
    process.kill(pid, "SIGTERM");
  });
});

describe("a link sent while the window opens", () => {
  let devbox: Devbox | undefined;
  let driver: Driver | undefined;
  let app: App | undefined;

  beforeAll(async () => {
    devbox = await startDemoDevbox();
    driver = await startDriver();
  }, 180_000);

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    await driver?.stop();
    await devbox?.close();
  });

  it("is delivered once the page listens, from a second launch 500 ms after the first", async () => {
    if (!driver || !devbox) throw new Error("the desktop driver did not start");
    const { token, link } = await issueSignIn(devbox);
    const starting = launchApp(driver);
    let first = 0;
    while (first === 0) {
      try {
        first = hostPid();
      } catch {
        await new Promise((r) => setTimeout(r, 20));
      }
    }
    await new Promise((r) => setTimeout(r, 500));
    const second = await launchAgain(driver, [link]);
    expect(second.code).toBe(0);
    app = await starting;
    const session = app;
    await session.waitUntil(async () => (await session.execute(() => localStorage.getItem("jwt"))) !== null, {
      timeout: 30_000,
      timeoutMsg: "the link of the second launch was lost",
    });
    expect(await session.execute(() => localStorage.getItem("jwt"))).toBe(JSON.stringify(token));
  });
});
