// The Bluetooth Setup card against a scripted host bridge: what it asks the bridge, the toasts it
// shows and the states it goes through.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/sonner";
import { installScriptedHost, type ScriptedHost } from "@/core/session/testing/scripted-host";
import { toast } from "@/core/shell/toast";
import { BluetoothSetup } from "./BluetoothSetup";
import { isSetupDevice, SETUP_SERVICE_UUID, TEST_CHARACTERISTIC_UUID, type DeviceRecord } from "./ble-setup";

function device(address: string, name: string, services: string[] = []): DeviceRecord {
  return { address, name, isConnected: false, manufacturerData: {}, serviceData: {}, services, rssi: -60 };
}

const box = device("AA:00:00:00:00:01", "WiFiSetup");
const nameless = device("AA:00:00:00:00:02", "", [SETUP_SERVICE_UUID]);
const headphones = device("AA:00:00:00:00:03", "Headphones");

let host: ScriptedHost | undefined;

beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ["log", "error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(() => {
  act(() => void toast.dismiss());
  host?.uninstall();
  host = undefined;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

type Answers = Parameters<typeof installScriptedHost>[0];

async function mount(answers: Answers = {}) {
  host = installScriptedHost({
    ble_scan: () => null,
    ble_stop_scan: () => null,
    ble_connect: () => null,
    ble_disconnect: () => null,
    ble_send: () => null,
    ...answers,
  });
  render(
    <>
      <Toaster />
      <BluetoothSetup />
    </>,
  );
  await settle();
}

const calls = (cmd: string) => host!.invoked.filter((c) => c.cmd === cmd);
const toasts = async () => {
  await settle(50);
  return [...document.querySelectorAll("[data-sonner-toast]")].map((el) => [
    el.getAttribute("data-type"),
    el.querySelector("[data-title]")?.textContent,
  ]);
};
const scanButton = () => screen.getByRole("button", { name: /Scan for Devices|Scanning...|Connected/ });

async function scan(updates: DeviceRecord[][]) {
  fireEvent.click(screen.getByRole("button", { name: "Scan for Devices" }));
  await settle();
  const [scanCall] = calls("ble_scan");
  expect(scanCall?.args.timeout).toBe(5000);
  for (const list of updates) act(() => host!.send(scanCall?.args.onDevices, list));
}

describe("a setup device", () => {
  it.each<[string, DeviceRecord, boolean]>([
    ["named WiFiSetup", box, true],
    ["with box in its name", device("1", "my-box-01"), true],
    ["named WiFiSetup in other letters' case, without the service", device("2", "wifisetup"), false],
    ["named Box with a capital", device("3", "Box"), false],
    ["nameless with the setup service", nameless, true],
    ["with other services only", device("4", "Speaker", ["0000180f-0000-1000-8000-00805f9b34fb"]), false],
  ])("%s: %s", (_case, record, expected) => {
    expect(isSetupDevice(record)).toBe(expected);
  });
});

describe("the Bluetooth Setup card", () => {
  it("scans, connects to the first of two setup devices, tests the link, and offers the list again when it drops", async () => {
    await mount();
    await scan([[headphones, box], [headphones], [box, headphones, nameless]]);
    expect(scanButton().textContent).toBe("Scanning...");
    expect(scanButton()).toHaveProperty("disabled", true);
    expect(await toasts()).toEqual([["loading", "Scanning for Bluetooth devices..."]]);
    expect(calls("ble_stop_scan")).toHaveLength(0);

    await settle(5000);
    expect(calls("ble_stop_scan")).toHaveLength(1);
    expect(calls("ble_connect").map((c) => c.args.address)).toEqual([box.address]);
    const [send] = calls("ble_send");
    expect(send?.args.characteristic).toBe(TEST_CHARACTERISTIC_UUID);
    expect(new TextDecoder().decode(new Uint8Array(send?.args.data as number[]))).toBe('{"offset":"0"}');
    expect(send?.args).not.toHaveProperty("writeType");
    expect(await toasts()).toEqual(
      expect.arrayContaining([
        ["success", "Found 2 WiFi setup device(s)"],
        ["success", "Connected to WiFi setup device"],
        ["success", "Device connection verified"],
      ]),
    );
    expect(screen.getByText("Connected to device")).toBeTruthy();
    expect(scanButton().textContent).toBe("Connected");
    expect(screen.queryByText("Found devices:")).toBeNull();

    act(() => host!.send(calls("ble_connect")[0]?.args.onDisconnect, "AA:00:00:00:00:01"));
    expect(await toasts()).toContainEqual(["error", "Device disconnected"]);
    expect(screen.queryByText("Connected to device")).toBeNull();
    expect(screen.getByText("Found devices:")).toBeTruthy();
    expect(screen.getByText("WiFiSetup")).toBeTruthy();
    expect(screen.getByText("Unknown Device")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Connect Unknown Device" }));
    await settle();
    expect(calls("ble_connect").map((c) => c.args.address)).toEqual([box.address, nameless.address]);
    expect(scanButton().textContent).toBe("Connected");
  });

  it("says so when the scan finds no setup device", async () => {
    await mount();
    await scan([[headphones]]);
    await settle(5000);
    expect(await toasts()).toEqual([["error", "No WiFi setup devices found"]]);
    expect(calls("ble_connect")).toHaveLength(0);
    expect(scanButton()).toHaveProperty("disabled", false);
  });

  it.each([
    ["the adapter is off", "The operation is not supported: the Bluetooth adapter is off", "Bluetooth is turned off"],
    ["there is no adapter", "The operation is not supported: no Bluetooth adapter found", "No Bluetooth adapter"],
    ["Bluetooth is not permitted", "Permission denied", "not allowed to use Bluetooth"],
  ])("explains a scan that cannot start because %s", async (_case, bridgeText, line) => {
    await mount({ ble_scan: () => Promise.reject(bridgeText) });
    fireEvent.click(screen.getByRole("button", { name: "Scan for Devices" }));
    expect(await toasts()).toEqual([["error", "Failed to scan for devices"]]);
    expect(screen.getByRole("status").textContent).toContain(line);
    expect(scanButton()).toHaveProperty("disabled", false);
  });

  it("reports a failed connection, drops the half-made link, and stays unconnected", async () => {
    await mount({ ble_connect: () => Promise.reject("Device not found") });
    await scan([[box]]);
    await settle(5000);
    expect(calls("ble_disconnect")).toHaveLength(1);
    expect(await toasts()).toContainEqual(["error", "Failed to connect to device"]);
    expect(screen.queryByText("Connected to device")).toBeNull();
    expect(screen.getByText("Found devices:")).toBeTruthy();
  });

  it("reports a refused test write and stays connected", async () => {
    await mount({ ble_send: () => Promise.reject("No such characteristic") });
    await scan([[box]]);
    await settle(5000);
    expect(await toasts()).toContainEqual(["error", "Device connection test failed"]);
    expect(screen.getByText("Connected to device")).toBeTruthy();
  });

  it("tells the user outside the desktop application and does not scan", async () => {
    render(<BluetoothSetup />);
    expect(screen.getByRole("status").textContent).toBe(
      "Bluetooth setup works only in the Orvanta desktop application.",
    );
    expect(screen.getByRole("button", { name: "Scan for Devices" })).toHaveProperty("disabled", true);
  });
});
