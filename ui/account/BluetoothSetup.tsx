// The "Bluetooth Setup" card of the System section: finds a box waiting to be set up, connects to
// it and checks the link (see ble-setup.ts).

import { BluetoothIcon, CheckIcon, Loader2Icon } from "lucide-react";
import { Button } from "@/components/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/card";
import { useBluetoothSetup } from "./ble-setup";

export function BluetoothSetup() {
  const { scanning, found, connectedAddress, connecting, inHost, problem, scan, connect, disconnect } =
    useBluetoothSetup();
  const connected = connectedAddress !== null;

  return (
    <Card data-slot="bluetooth-setup" aria-labelledby="bluetooth-setup-title">
      <CardHeader>
        <CardTitle id="bluetooth-setup-title" className="flex items-center gap-2">
          <BluetoothIcon className="size-5 text-blue-600" aria-hidden />
          Bluetooth Setup
        </CardTitle>
        <CardDescription>Connect to WiFi setup devices</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        {connected && (
          <div data-slot="bluetooth-connected" className="flex items-center gap-2 text-sm text-green-700">
            <span className="size-2.5 animate-pulse rounded-full bg-green-500" aria-hidden />
            Connected to device
          </div>
        )}

        <div className="flex flex-wrap items-center gap-2">
          {scanning ? (
            <Button key="scanning" type="button" disabled>
              <Loader2Icon className="animate-spin" aria-hidden />
              Scanning...
            </Button>
          ) : connected ? (
            // Its own element: no colour transition from the scan button's.
            <Button key="connected" type="button" disabled className="bg-green-600 text-white disabled:opacity-100">
              <CheckIcon aria-hidden />
              Connected
            </Button>
          ) : (
            <Button key="scan" type="button" disabled={!inHost || connecting} onClick={() => void scan()}>
              <BluetoothIcon aria-hidden />
              Scan for Devices
            </Button>
          )}
          {connected && !connecting && (
            <Button type="button" variant="outline" onClick={() => void disconnect()}>
              Disconnect
            </Button>
          )}
        </div>

        {problem !== null && (
          <p role="status" data-slot="bluetooth-problem" className="text-sm text-amber-700">
            {problem}
          </p>
        )}

        {found.length > 0 && !connected && (
          <div data-slot="bluetooth-found" className="flex flex-col gap-2">
            <p className="text-sm font-medium">Found devices:</p>
            <ul className="flex flex-col gap-2">
              {found.map((device) => (
                <li
                  key={device.address}
                  className="flex items-center justify-between gap-3 rounded-md border px-3 py-2 text-sm"
                >
                  <span className="truncate">{device.name || "Unknown Device"}</span>
                  <Button
                    type="button"
                    size="sm"
                    variant="outline"
                    disabled={scanning || connecting}
                    onClick={() => void connect(device)}
                    aria-label={`Connect ${device.name || "Unknown Device"}`}
                  >
                    Connect
                  </Button>
                </li>
              ))}
            </ul>
          </div>
        )}
      </CardContent>
    </Card>
  );
}
