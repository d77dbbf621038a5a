import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { invokeFromPage, launchApp, startDriver, type App, type Driver } from "./harness";

const SETUP_SERVICE = "ffffffff-ffff-ffff-ffff-fffffffffff0";
const TEST_CHARACTERISTIC = "ffffffff-ffff-ffff-ffff-fffffffffff4";

describe("the Bluetooth LE bridge with the simulated adapter", () => {
  let driver: Driver;
  let app: App;

  beforeAll(async () => {
    driver = await startDriver({ ORVANTA_BLE: "simulated" });
    app = await launchApp(driver);
  });

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  it("scans, connects and sends from the page", async () => {
    // Channels registered in the page collect what the host sends them.
    const channels = (await app.execute(() => {
      const w = window as unknown as {
        __orvanta_ipc: { register(fn: (m: unknown) => void): number };
        __ble: { devices: unknown[]; disconnects: unknown[] };
      };
      w.__ble = { devices: [], disconnects: [] };
      return {
        onDevices: { __orvantaChannel: w.__orvanta_ipc.register((m) => w.__ble.devices.push(m)) },
        onDisconnect: { __orvantaChannel: w.__orvanta_ipc.register((m) => w.__ble.disconnects.push(m)) },
      };
    })) as { onDevices: object; onDisconnect: object };

    expect(await invokeFromPage(app, "ble_scan", { timeout: 5000, onDevices: channels.onDevices })).toEqual({
      ok: true,
      value: null,
    });
    await app.waitUntil(async () => ((await app.execute(() => (window as any).__ble.devices.length)) as number) > 0, {
      timeout: 10_000,
      timeoutMsg: "no device list arrived",
    });
    const lists = (await app.execute(() => (window as any).__ble.devices)) as {
      address: string;
      name: string;
      services: string[];
    }[][];
    const device = lists.at(-1)!.find((d) => d.name === "WiFiSetup");
    expect(device?.services).toContain(SETUP_SERVICE);
    expect(await invokeFromPage(app, "ble_stop_scan")).toEqual({ ok: true, value: null });

    expect(
      await invokeFromPage(app, "ble_connect", { address: device!.address, onDisconnect: channels.onDisconnect }),
    ).toEqual({
      ok: true,
      value: null,
    });
    const bytes = Array.from(new TextEncoder().encode('{"offset":"0"}'));
    expect(await invokeFromPage(app, "ble_send", { characteristic: TEST_CHARACTERISTIC, data: bytes })).toEqual({
      ok: true,
      value: null,
    });
    expect(await invokeFromPage(app, "ble_recv_string", { characteristic: TEST_CHARACTERISTIC })).toEqual({
      ok: true,
      value: '{"offset":"0"}',
    });
    expect(
      await invokeFromPage(app, "ble_send", { characteristic: "ffffffff-ffff-ffff-ffff-fffffffffff5", data: bytes }),
    ).toEqual({
      ok: false,
      error: "No such characteristic",
    });
    expect(await invokeFromPage(app, "ble_disconnect")).toEqual({ ok: true, value: null });
  });
});
