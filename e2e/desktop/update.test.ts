// The whole update road on the real host: the notice finds a newer build on a loopback update
// server, the dialog downloads it with progress, the host verifies its minisign signature and
// puts it in place of the running executable, and "Restart Now" brings the new build up.
//
// The host under test is a portable copy: the test build packed as the portable archive is
// (orvanta-<version>/orvanta in a .tar.gz) and unpacked into a temporary directory, never the
// build output: the update replaces that file. The new build is the same host with a marker
// appended (an ELF file runs unchanged with trailing bytes), so the file on disk tells the two
// apart; the update server offers it as a portable archive too, signed as a release is.
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Devbox } from "@orvanta/devbox";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, invokeFromPage, startDemoDevbox, startDriver, type App, type Driver } from "./harness";
import { attachToHost, hostProcess, launchHostAt, type HostProcess } from "./update-host";
import { SigningKey, startUpdateServer, type UpdateServer } from "./update-server";

const screenshots = resolve(import.meta.dirname, "../.build/screenshots");
const MB = 1024 * 1024;

/** A portable archive holding `executable` as orvanta-<version>/orvanta, as `make package` makes it. */
function portableArchive(dir: string, version: string, executable: Uint8Array): Buffer {
  const folder = join(dir, `orvanta-${version}`);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "orvanta"), executable);
  chmodSync(join(folder, "orvanta"), 0o755);
  const tarball = join(dir, `orvanta-${version}-linux-x86_64.tar.gz`);
  execFileSync("tar", ["-czf", tarball, "-C", dir, `orvanta-${version}`]);
  return readFileSync(tarball);
}

function sha256(bytes: Uint8Array): string {
  return createHash("sha256").update(bytes).digest("hex");
}

async function signInToken(devbox: Devbox): Promise<string> {
  const reply = await fetch(`${devbox.authUrl}/dev/token`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ name: "Ada Lovelace", email: "ada@example.com" }),
    signal: AbortSignal.timeout(10_000),
  });
  if (!reply.ok) throw new Error(`devbox answered ${reply.status} to the token request`);
  return ((await reply.json()) as { token: string }).token;
}

/** The update dialog's text, or "" when it is not open. */
const dialogText = (app: App) =>
  app.execute(() => document.querySelector<HTMLElement>("[data-slot=update-dialog]")?.innerText ?? "");

async function waitForText(
  app: App,
  read: () => Promise<string>,
  wanted: RegExp | string,
  what: string,
  timeout = 30_000,
) {
  let last = "";
  await app
    .waitUntil(
      async () => {
        last = await read();
        return typeof wanted === "string" ? last.includes(wanted) : wanted.test(last);
      },
      { timeout, interval: 100 },
    )
    .catch(() => {
      throw new Error(`${what} did not show ${String(wanted)}; last seen:\n${last}`);
    });
  return last;
}

/** A picture of the window once a frame has been painted after the last change to the page. */
async function screenshot(app: App, name: string) {
  await app.executeAsync((done: () => void) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  await app.saveScreenshot(join(screenshots, name));
}

async function clickButton(app: App, name: string) {
  const button = await app.$(`//button[normalize-space()='${name}']`);
  await button.waitForClickable({ timeout: 15_000 });
  await button.click();
}

describe("updating the desktop application", () => {
  let workDir: string;
  let executable: string;
  let server: UpdateServer;
  let devbox: Devbox;
  let driver: Driver;
  let attachDriver: Driver | undefined;
  let app: App | undefined;
  let relaunched: App | undefined;
  let host: HostProcess | undefined;
  let newBuild: Buffer;
  let offered: Buffer;

  beforeAll(async () => {
    workDir = mkdtempSync(join(tmpdir(), "orvanta-update-"));
    mkdirSync(screenshots, { recursive: true });
    // Unpacked where a user would unpack it.
    const installed = portableArchive(join(workDir, "release-2.1.0"), "2.1.0", readFileSync(hostBinary));
    mkdirSync(join(workDir, "app"));
    execFileSync("tar", ["-xzf", "-", "-C", join(workDir, "app")], { input: installed });
    executable = join(workDir, "app", "orvanta-2.1.0", "orvanta");

    const key = new SigningKey(join(workDir, "keys"));
    newBuild = Buffer.concat([
      readFileSync(hostBinary),
      Buffer.from(`\n#orvanta-e2e-build ${randomBytes(8).toString("hex")}\n`),
    ]);
    offered = portableArchive(join(workDir, "release-2.2.0"), "2.2.0", newBuild);
    server = await startUpdateServer();
    server.offer({
      version: "2.2.0",
      notes: "Faster start-up\nFewer surprises",
      pubDate: "2025-01-20T10:00:00Z",
      build: offered,
      signature: key.sign(offered, "2.2.0"),
    });

    // Signing in needs the account server at the address built into the interface.
    devbox = await startDemoDevbox();

    // The updater's environment override points the host at the loopback server and its key.
    driver = await startDriver({
      ORVANTA_UPDATE_ENDPOINT: server.endpoint,
      ORVANTA_UPDATE_PUBKEY: key.publicKey(),
      UBSAN_OPTIONS: "print_stacktrace=1",
    });
    app = await launchHostAt(driver, executable);
    host = hostProcess(executable);
  }, 180_000);

  afterAll(async () => {
    await relaunched?.deleteSession().catch(() => {});
    await app?.deleteSession().catch(() => {});
    host?.stop();
    await attachDriver?.stop();
    await driver?.stop();
    await devbox?.close();
    await server?.close();
    if (workDir) rmSync(workDir, { recursive: true, force: true });
  });

  it("offers the newer build once the box answers, downloads it with progress, installs it and restarts into it", async () => {
    const session = app!;
    // Point the interface at devbox (and sign in), as an earlier run would have left it.
    const token = await signInToken(devbox);
    await session.execute(
      (box: string, jwt: string | null) => {
        localStorage.setItem("boxAddress", box);
        if (jwt) localStorage.setItem("jwt", JSON.stringify(jwt));
      },
      devbox.boxUrl,
      token,
    );
    await session.refresh();
    await (await session.$("[data-slot=main-area]")).waitForExist({ timeout: 30_000 });

    // The check runs as soon as the gate opens: a toast, and the floating button. The toast
    // leaves after 4 seconds, so the dialog is opened from the button, which stays.
    const toastText = () =>
      session.execute(() => document.querySelector<HTMLElement>("[data-sonner-toast]")?.innerText ?? "");
    const toast = await waitForText(session, toastText, "Version 2.2.0 is ready to install", "the toast");
    await screenshot(session, "update-offer.png");
    expect(toast).toContain("Update Available");
    expect(toast).toContain("View");
    await clickButton(session, "Update Available");
    const offer = await waitForText(
      session,
      () => dialogText(session),
      "Version 2.2.0 is available for download.",
      "the dialog",
    );
    expect(offer).toContain("What's New:");
    expect(offer).toContain("Faster start-up\nFewer surprises");
    await screenshot(session, "update-dialog.png");

    // The download stops at 40% until the progress has been seen; once everything before the
    // hold has arrived the dialog shows that share, and the megabytes with one decimal.
    const heldAt = Math.floor(offered.length * 0.4);
    server.holdAfter(heldAt);
    await clickButton(session, "Download Update");
    await server.held();
    const mbLine = `${(heldAt / MB).toFixed(1)} MB / ${(offered.length / MB).toFixed(1)} MB`;
    // A chunk just short of the hold can already round to the same megabytes, so the wait is
    // for the megabytes and the share together.
    const both = new RegExp(`^(?=[\\s\\S]*${mbLine.replace(/[.]/g, "\\.")})(?=[\\s\\S]*40\\.0%)`);
    const progress = await waitForText(session, () => dialogText(session), both, "the download progress");
    expect(progress).toContain(mbLine);
    expect(progress).toContain("Downloading update...");
    expect(progress).toContain("40.0%");
    expect(progress).toContain("Downloading...");
    // The bar eases to each new value; let it arrive before the picture is taken.
    await session.waitUntil(
      () =>
        session.execute(() => document.querySelector("[data-slot=progress-indicator]")?.getAnimations().length === 0),
      { timeout: 10_000 },
    );
    await screenshot(session, "update-downloading.png");
    server.release();

    const ready = await waitForText(
      session,
      () => dialogText(session),
      "Update Ready",
      "the finished download",
      60_000,
    );
    expect(ready).toContain("The update has been downloaded and is ready to install.");
    expect(ready).toContain(
      "The update has been downloaded successfully. Restart the application to complete the installation.",
    );
    await screenshot(session, "update-ready.png");

    // "Restart Now" at once: the notice itself holds the restart until the host has put the
    // verified build in place. The click is dispatched from the page a moment later, so the
    // command can answer before the window goes away; whether it did is not the question; the
    // relaunch below is.
    const manifestRequests = server.requests.filter((p) => p.endsWith("/latest.json")).length;
    await session
      .execute(() => {
        const restart = [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === "Restart Now");
        if (!restart) throw new Error("no Restart Now button");
        setTimeout(() => restart.click(), 200);
      })
      .catch((error: unknown) => {
        if (String(error).includes("no Restart Now button")) throw error;
      });

    // The same process now runs the new file: the installed build, verified and executable.
    await host!.waitForImage(executable, 60_000);
    expect(sha256(readFileSync(executable))).toBe(sha256(newBuild));
    expect(statSync(executable).mode & 0o777).toBe(0o755);

    // The relaunched host answers a new automation session (from a second driver: the first
    // still holds the session of the replaced image) with the interface, still signed in to
    // the same box, and its notice asks the update server again.
    attachDriver = await startDriver();
    relaunched = await attachToHost(attachDriver, host!);
    expect(await relaunched.execute(() => localStorage.getItem("boxAddress"))).toBe(devbox.boxUrl);
    await (await relaunched.$("[data-slot=main-area]")).waitForExist({ timeout: 30_000 });
    expect(await invokeFromPage(relaunched, "app_version")).toEqual({ ok: true, value: "2.1.0" });
    await relaunched.waitUntil(
      async () => server.requests.filter((p) => p.endsWith("/latest.json")).length > manifestRequests,
      {
        timeout: 30_000,
        timeoutMsg: "the relaunched application did not check for updates",
      },
    );
    await screenshot(relaunched, "update-relaunched.png");
  });
});
