// The settings page's Bluetooth Setup card in the real host, against BlueZ simulated by
// python3-dbusmock on a private D-Bus: it finds the box waiting to be set up, connects, writes the
// test message, and says so when the adapter is switched off.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import type { Devbox } from "@orvanta/devbox";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchApp, startDemoDevbox, startDriver, type App, type Driver } from "./harness";

const PYTHON = "/usr/bin/python3";
const HELPER = join(import.meta.dirname, "bluez-mock.py");

interface SimulatedBluez {
  address: string;
  helper(command: "setup" | "writes" | "power-off"): string;
  stop(): Promise<void>;
}

async function stopChild(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((done) => child.once("exit", done));
  child.kill("SIGTERM");
  await Promise.race([exited, new Promise((done) => setTimeout(done, 5_000))]);
}

/** A private bus with the BlueZ template on it, in place of the system bus. */
async function startSimulatedBluez(): Promise<SimulatedBluez> {
  const folder = mkdtempSync(join(tmpdir(), "orvanta-bluez-"));
  writeFileSync(
    join(folder, "bus.conf"),
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  const daemon = spawn("dbus-daemon", [`--config-file=${join(folder, "bus.conf")}`, "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise<string>((done, fail) => {
    const timer = setTimeout(() => fail(new Error("dbus-daemon gave no address")), 10_000);
    createInterface({ input: daemon.stdout }).once("line", (line) => {
      clearTimeout(timer);
      done(line.trim());
    });
    daemon.once("error", fail);
  });
  const mock = spawn(PYTHON, ["-m", "dbusmock", "--template", "bluez5", "-l", join(folder, "bluez-mock.log")], {
    stdio: "ignore",
    env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: address },
  });
  const helper = (command: string) => {
    const run = spawnSync(PYTHON, [HELPER, address, command], { encoding: "utf8", timeout: 30_000 });
    if (run.status !== 0) throw new Error(`bluez-mock.py ${command} failed: ${run.stderr}`);
    return run.stdout;
  };
  return {
    address,
    helper,
    async stop() {
      await stopChild(mock);
      await stopChild(daemon);
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

async function signInToken(devbox: Devbox): Promise<string> {
  const reply = await fetch(`${devbox.authUrl}/dev/token`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ name: "Barbara Liskov", email: "barbara@example.com" }),
    signal: AbortSignal.timeout(10_000),
  });
  if (!reply.ok) throw new Error(`devbox answered ${reply.status} to the token request`);
  return ((await reply.json()) as { token: string }).token;
}

const pageText = (app: App) => app.execute(() => document.body.innerText);

async function waitForText(app: App, text: string, timeout = 20_000): Promise<void> {
  await app.waitUntil(async () => (await pageText(app)).includes(text), {
    timeout,
    timeoutMsg: `"${text}" did not show; the page read:\n${await pageText(app).catch(() => "")}`,
  });
}

async function clickButton(app: App, name: string): Promise<void> {
  const button = await app.$(`button=${name}`);
  await button.waitForClickable({ timeout: 20_000 });
  await button.click();
}

describe("the Bluetooth Setup card on the desktop", () => {
  let bluez: SimulatedBluez | undefined;
  let devbox: Devbox | undefined;
  let driver: Driver | undefined;
  let app: App | undefined;

  beforeAll(async () => {
    bluez = await startSimulatedBluez();
    bluez.helper("setup");
    devbox = await startDemoDevbox();
    driver = await startDriver({ ORVANTA_BLE: "bluez", ORVANTA_BLE_DBUS_ADDRESS: bluez.address });
    app = await launchApp(driver);
    const token = await signInToken(devbox);
    await app.execute(
      (box: string, jwt: string) => {
        localStorage.setItem("boxAddress", box);
        localStorage.setItem("jwt", JSON.stringify(jwt));
        location.assign("/userpage");
      },
      devbox.boxUrl,
      token,
    );
    await (await app.$("[data-slot=settings-page]")).waitForExist({ timeout: 30_000 });
    await clickButton(app, "System");
    await waitForText(app, "Bluetooth Setup");
  }, 180_000);

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    await driver?.stop();
    await devbox?.close();
    await bluez?.stop();
  });

  it("finds WiFiSetup, connects to it and reports the test write", async () => {
    if (!app || !bluez) throw new Error("the desktop app did not start");
    await clickButton(app, "Scan for Devices");
    await waitForText(app, "Scanning...");
    await waitForText(app, "Found 1 WiFi setup device(s)");
    await waitForText(app, "Device connection verified");
    await waitForText(app, "Connected to device");
    const written = JSON.parse(bluez.helper("writes")) as number[][];
    expect(written.map((bytes) => Buffer.from(bytes).toString("utf8"))).toEqual(['{"offset":"0"}']);
    await app.saveScreenshot(join(import.meta.dirname, "../.build/bluetooth-connected.png")).catch(() => undefined);
  });

  it("says the adapter is off when it is switched off", async () => {
    if (!app || !bluez) throw new Error("the desktop app did not start");
    if ((await pageText(app)).includes("Connected to device")) await clickButton(app, "Disconnect");
    bluez.helper("power-off");
    await clickButton(app, "Scan for Devices");
    await waitForText(app, "Failed to scan for devices");
    await waitForText(app, "Bluetooth is turned off. Turn it on and scan again.");
    await app.saveScreenshot(join(import.meta.dirname, "../.build/bluetooth-adapter-off.png")).catch(() => undefined);
  });
});
