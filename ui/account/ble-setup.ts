// Setting a box up over Bluetooth LE through the host's bridge: scan for devices that advertise
// the setup service, connect to one, and check the link with one test write. Nothing else is
// exchanged yet. Every outcome the user must see is a toast; the card keeps a line explaining
// why Bluetooth cannot be used here (no desktop host, no adapter, adapter off).

import { useCallback, useEffect, useRef, useState } from "react";
import { Channel, invoke, isInHost, NOT_IN_HOST_ERROR } from "@/core/host";
import { toast } from "@/core/shell/toast";

export const SETUP_SERVICE_UUID = "ffffffff-ffff-ffff-ffff-fffffffffff0";
export const TEST_CHARACTERISTIC_UUID = "ffffffff-ffff-ffff-ffff-fffffffffff4";
/** The bytes of `{"offset":"0"}`. */
export const TEST_MESSAGE = new TextEncoder().encode(JSON.stringify({ offset: "0" }));
export const SCAN_TIMEOUT_MS = 5000;
/** How long the card listens after the scan command returned. */
export const SCAN_WAIT_MS = 5000;

/** A device as the bridge's scan channel delivers it. */
export interface DeviceRecord {
  address: string;
  name: string;
  isConnected: boolean;
  manufacturerData: Record<string, number[]>;
  serviceData: Record<string, number[]>;
  services: string[];
  rssi: number;
}

/** A box waiting to be set up: by its name (case-sensitive) or by the service it advertises. */
export function isSetupDevice(device: Pick<DeviceRecord, "name" | "services">): boolean {
  const name = typeof device.name === "string" ? device.name : "";
  const services = Array.isArray(device.services) ? device.services : [];
  return name.includes("WiFiSetup") || name.includes("box") || services.includes(SETUP_SERVICE_UUID);
}

function text(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** Why Bluetooth cannot be used, in the user's words, from the bridge's failure text. */
export function bluetoothProblem(failure: unknown): string {
  const reason = text(failure);
  if (reason === NOT_IN_HOST_ERROR) return "Bluetooth setup works only in the Orvanta desktop application.";
  if (reason.includes("no Bluetooth adapter")) return "No Bluetooth adapter was found on this computer.";
  if (reason.includes("adapter is off")) return "Bluetooth is turned off. Turn it on and scan again.";
  if (reason.includes("service is not running")) return "The Bluetooth service of this computer is not running.";
  if (reason.includes("Permission denied")) return "Orvanta is not allowed to use Bluetooth on this computer.";
  return reason;
}

// Each scan has its own toast, which its outcome replaces: a toast of an earlier scan still on
// screen must not take the new outcome into its older place in the stack.
let scans = 0;

export interface BluetoothSetup {
  scanning: boolean;
  /** The setup devices of the last scan update that had any. */
  found: DeviceRecord[];
  connectedAddress: string | null;
  /** A connection (and its test) is under way. */
  connecting: boolean;
  /** Inside the desktop host, which has the Bluetooth bridge. */
  inHost: boolean;
  /** Why scanning cannot work here, or null. */
  problem: string | null;
  scan: () => Promise<void>;
  connect: (device: DeviceRecord) => Promise<void>;
  disconnect: () => Promise<void>;
}

export function useBluetoothSetup(): BluetoothSetup {
  const [scanning, setScanning] = useState(false);
  const [found, setFound] = useState<DeviceRecord[]>([]);
  const [connectedAddress, setConnectedAddress] = useState<string | null>(null);
  const [connecting, setConnecting] = useState(false);
  const [inHost] = useState(isInHost);
  const [problem, setProblem] = useState<string | null>(() =>
    isInHost() ? null : bluetoothProblem(new Error(NOT_IN_HOST_ERROR)),
  );
  // Read by the buttons, which must see a scan or connection of the same moment.
  const busy = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const runTest = useCallback(async () => {
    try {
      const response = await invoke("ble_send", { characteristic: TEST_CHARACTERISTIC_UUID, data: TEST_MESSAGE });
      console.log("IP test response:", response);
      toast.success("Device connection verified");
    } catch (error) {
      console.error("Connection test failed:", text(error));
      toast.error("Device connection test failed");
    }
  }, []);

  const connect = useCallback(
    async (device: DeviceRecord) => {
      const onDisconnect = new Channel(() => {
        console.log("Device disconnected");
        onDisconnect.close();
        if (mounted.current) setConnectedAddress((now) => (now === device.address ? null : now));
        toast.error("Device disconnected");
      });
      if (mounted.current) setConnecting(true);
      try {
        await invoke("ble_connect", { address: device.address, onDisconnect });
      } catch (error) {
        onDisconnect.close();
        console.error("Failed to connect:", text(error));
        await invoke("ble_disconnect").catch(() => undefined);
        console.error("Connection error:", text(error));
        toast.error("Failed to connect to device");
        if (mounted.current) setConnecting(false);
        return;
      }
      if (mounted.current) setConnectedAddress(device.address);
      toast.success("Connected to WiFi setup device");
      await runTest();
      if (mounted.current) setConnecting(false);
    },
    [runTest],
  );

  /** The button "Connect" of a found device: one connection at a time, never during a scan. */
  const connectTo = useCallback(
    async (device: DeviceRecord) => {
      if (busy.current) return;
      busy.current = true;
      try {
        await connect(device);
      } finally {
        busy.current = false;
      }
    },
    [connect],
  );

  const scan = useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    setScanning(true);
    const scanToast = `ble-scan-${++scans}`;
    toast.loading("Scanning for Bluetooth devices...", { id: scanToast });
    let latest: DeviceRecord[] = [];
    const onDevices = new Channel<DeviceRecord[]>((devices) => {
      console.log("Devices found:", devices);
      const setup = (Array.isArray(devices) ? devices : []).filter(isSetupDevice);
      console.log("WiFi setup devices found:", setup.length);
      if (setup.length === 0) return;
      latest = setup;
      if (mounted.current) setFound(setup);
    });
    try {
      await invoke("ble_scan", { timeout: SCAN_TIMEOUT_MS, onDevices });
    } catch (error) {
      onDevices.close();
      console.error("Bluetooth scan error:", text(error));
      const why = bluetoothProblem(error);
      toast.error("Failed to scan for devices", { id: scanToast, description: why });
      busy.current = false;
      if (mounted.current) {
        setProblem(why);
        setScanning(false);
      }
      return;
    }
    if (mounted.current) setProblem(null);
    await new Promise((resolve) => setTimeout(resolve, SCAN_WAIT_MS));
    console.log("stop scan");
    await invoke("ble_stop_scan").catch((error: unknown) => console.error("Stopping the scan failed:", text(error)));
    onDevices.close();
    if (!mounted.current) {
      busy.current = false;
      toast.dismiss(scanToast);
      return;
    }
    setScanning(false);
    const [first] = latest;
    if (first === undefined) {
      busy.current = false;
      toast.error("No WiFi setup devices found", { id: scanToast });
      return;
    }
    toast.success(`Found ${latest.length} WiFi setup device(s)`, { id: scanToast });
    try {
      await connect(first);
    } finally {
      busy.current = false;
    }
  }, [connect]);

  const disconnect = useCallback(async () => {
    try {
      await invoke("ble_disconnect");
    } catch (error) {
      console.error("Disconnecting failed:", text(error));
    }
    if (mounted.current) setConnectedAddress(null);
  }, []);

  return { scanning, found, connectedAddress, connecting, inHost, problem, scan, connect: connectTo, disconnect };
}
