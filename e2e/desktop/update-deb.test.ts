// Updating a copy installed by the Debian package: the host knows its kind from the file the
// package installs beside it, downloads the manifest's "-deb" download from the loopback update
// server, verifies it and hands the verified file to `pkexec apt-get install -y <file>`; the
// dialog then says what happens next. A file that does not verify is handed to nobody.
//
// The installed copy is the test build placed at <root>/usr/bin/orvanta beside
// <root>/usr/share/orvanta/install-kind. pkexec and apt-get are stand-ins first on PATH: the
// stand-in pkexec runs its command as the real one would after authentication, and the stand-in
// apt-get keeps what it was given instead of installing it on this machine.
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Devbox } from "@orvanta/devbox";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, startDemoDevbox, startDriver, type App, type Driver } from "./harness";
import { launchHostAt } from "./update-host";
import { SigningKey, startUpdateServer, updaterTarget, type UpdateServer } from "./update-server";

const sha256 = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");

/** A real, small Debian package of version 2.2.0. */
function buildPackage(dir: string): Buffer {
  const tree = join(dir, "tree");
  mkdirSync(join(tree, "DEBIAN"), { recursive: true });
  mkdirSync(join(tree, "usr/share/orvanta"), { recursive: true });
  writeFileSync(join(tree, "usr/share/orvanta/install-kind"), "deb\n");
  writeFileSync(
    join(tree, "DEBIAN/control"),
    "Package: orvanta\nVersion: 2.2.0\nArchitecture: amd64\nMaintainer: Test <test@orvanta.example>\n" +
      "Description: update test package\n",
  );
  execFileSync("dpkg-deb", ["--root-owner-group", "--build", tree, join(dir, "orvanta.deb")], { stdio: "ignore" });
  return readFileSync(join(dir, "orvanta.deb"));
}

const dialogText = (app: App) =>
  app.execute(() => document.querySelector<HTMLElement>("[data-slot=update-dialog]")?.innerText ?? "");
const toastText = (app: App) =>
  app.execute(() =>
    [...document.querySelectorAll<HTMLElement>("[data-sonner-toast]")].map((t) => t.innerText).join("\n"),
  );

async function clickButton(app: App, name: string) {
  const button = await app.$(`//button[normalize-space()='${name}']`);
  await button.waitForClickable({ timeout: 15_000 });
  await button.click();
}

describe("updating a copy installed by the Debian package", () => {
  let work: string;
  let records: string;
  let server: UpdateServer;
  let devbox: Devbox;
  let driver: Driver;
  let app: App | undefined;
  let key: SigningKey;
  let deb: Buffer;

  beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), "orvanta-update-package-"));
    mkdirSync(join(import.meta.dirname, "../.build/screenshots"), { recursive: true });
    const executable = join(work, "root/usr/bin/orvanta");
    mkdirSync(join(work, "root/usr/bin"), { recursive: true });
    mkdirSync(join(work, "root/usr/share/orvanta"), { recursive: true });
    copyFileSync(hostBinary, executable);
    writeFileSync(join(work, "root/usr/share/orvanta/install-kind"), "deb\n");

    records = join(work, "records");
    const tools = join(work, "tools");
    mkdirSync(records);
    mkdirSync(tools);
    writeFileSync(join(tools, "pkexec"), `#!/bin/sh\nprintf '%s\\n' "$@" > '${records}/pkexec-args'\nexec "$@"\n`);
    writeFileSync(
      join(tools, "apt-get"),
      `#!/bin/sh\nprintf '%s\\n' "$@" > '${records}/apt-get-args'\nfor last; do :; done\ncp "$last" '${records}/handed.deb'\n`,
    );
    chmodSync(join(tools, "pkexec"), 0o755);
    chmodSync(join(tools, "apt-get"), 0o755);

    key = new SigningKey(join(work, "keys"));
    deb = buildPackage(work);
    server = await startUpdateServer();
    devbox = await startDemoDevbox();
    driver = await startDriver({
      ORVANTA_UPDATE_ENDPOINT: server.endpoint,
      ORVANTA_UPDATE_PUBKEY: key.publicKey(),
      PATH: `${tools}:${process.env.PATH ?? ""}`,
    });
    app = await launchHostAt(driver, executable);
    await app.execute((box: string) => localStorage.setItem("boxAddress", box), devbox.boxUrl);
  }, 180_000);

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    await driver?.stop();
    await devbox?.close();
    await server?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it("hands nothing over when the file does not verify, and the verified package to pkexec apt-get", async () => {
    const session = app!;
    const tampered = Buffer.from(deb);
    tampered[tampered.length - 10] ^= 0x01;
    // The package's own download; the portable one under the plain target is not the package's.
    server.offer({
      version: "2.2.0",
      notes: "Packaged",
      pubDate: "2025-01-20T10:00:00Z",
      build: tampered,
      signature: key.sign(deb, "2.2.0"),
      target: `${updaterTarget()}-deb`,
    });
    await session.refresh();

    await clickButton(session, "Update Available");
    await clickButton(session, "Download Update");
    await session.waitUntil(async () => (await toastText(session)).includes("Update Failed"), {
      timeout: 30_000,
      timeoutMsg: "the refused file did not end in the failure toast",
    });
    expect(existsSync(join(records, "pkexec-args"))).toBe(false);
    expect(existsSync(join(records, "handed.deb"))).toBe(false);
    expect(driver.output()).toContain("install_update: Download/install error - the signature does not match");

    // The good file: downloaded, verified, handed over; the dialog says what follows.
    server.offer({
      version: "2.2.0",
      notes: "Packaged",
      pubDate: "2025-01-20T10:00:00Z",
      build: deb,
      signature: key.sign(deb, "2.2.0"),
      target: `${updaterTarget()}-deb`,
    });
    await clickButton(session, "Download Update");
    const next = "The system installed the update. Restart the application to start the new version.";
    await session.waitUntil(async () => (await dialogText(session)).includes(next), {
      timeout: 60_000,
      timeoutMsg: "the dialog did not say what happens next",
    });
    const pkexecArgs = readFileSync(join(records, "pkexec-args"), "utf8").trim().split("\n");
    expect(pkexecArgs.slice(0, 3)).toEqual([join(work, "tools/apt-get"), "install", "-y"]);
    expect(pkexecArgs[3]).toMatch(/\/orvanta-update-[^/]+\/orvanta\.deb$/);
    expect(sha256(readFileSync(join(records, "handed.deb")))).toBe(sha256(deb));
    // The file was removed once the package tool was done with it.
    expect(existsSync(pkexecArgs[3])).toBe(false);
    await session.saveScreenshot(join(import.meta.dirname, "../.build/screenshots/update-deb-handed-over.png"));
  });
});
