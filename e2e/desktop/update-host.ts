// The host process behind an automation session, for suites that replace and relaunch it:
// launching a given copy of the host, finding its process, watching it execute a new image,
// and attaching a new session to it after it relaunched itself.
import { readdirSync, readFileSync, readlinkSync, statSync } from "node:fs";
import { remote } from "webdriverio";
import type { App, Driver } from "./harness";

async function waitForInterface(app: App): Promise<App> {
  await app.waitUntil(
    async () => (await app.execute(() => document.querySelector("#root")?.childElementCount ?? 0)) > 0,
    {
      timeout: 30_000,
      timeoutMsg: "the interface did not render",
    },
  );
  return app;
}

/** Launches the host executable at `binary` through the driver and waits for the interface. */
export async function launchHostAt(driver: Driver, binary: string, args: string[] = []): Promise<App> {
  const app = await remote({
    hostname: "127.0.0.1",
    port: driver.port,
    logLevel: "error",
    connectionRetryCount: 0,
    capabilities: {
      "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
    } as WebdriverIO.Capabilities,
  });
  return waitForInterface(app);
}

export interface HostProcess {
  pid: number;
  /** The host's remote inspector, where WebKitWebDriver reaches it ("127.0.0.1:port"). */
  inspector: string;
  /** Resolves once the process runs the file now at `path`, a file other than the one it started from. */
  waitForImage(path: string, timeoutMs: number): Promise<void>;
  stop(): void;
}

/** The inode of the image the process runs: /proc/<pid>/exe opens it even after the file was replaced. */
function imageOf(pid: number): number | undefined {
  try {
    return statSync(`/proc/${pid}/exe`).ino;
  } catch {
    return undefined;
  }
}

function inodeOf(path: string): number | undefined {
  try {
    return statSync(path).ino;
  } catch {
    return undefined;
  }
}

/** The one process running the executable at `path`, started by the driver. */
export function hostProcess(path: string): HostProcess {
  const pids = readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === path;
      } catch {
        return false;
      }
    });
  if (pids.length !== 1) throw new Error(`expected one process running ${path}, found ${pids.length}`);
  const pid = pids[0];
  const environment = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
  const inspector = environment.find((entry) => entry.startsWith("WEBKIT_INSPECTOR_SERVER="))?.split("=")[1];
  if (!inspector) throw new Error(`the host (pid ${pid}) was not started for automation`);
  // At first the process runs the file at `path` itself; running it anew means another inode.
  const startedFrom = imageOf(pid);
  const runsAnew = (image: string) => {
    const now = imageOf(pid);
    return now !== undefined && now !== startedFrom && now === inodeOf(image);
  };
  return {
    pid,
    inspector,
    async waitForImage(image, timeoutMs) {
      const until = Date.now() + timeoutMs;
      while (!runsAnew(image)) {
        if (Date.now() > until) throw new Error(`process ${pid} did not start ${image} within ${timeoutMs} ms`);
        await new Promise((r) => setTimeout(r, 100));
      }
    },
    stop() {
      // Only while the id still names this host: once it ended, the id may belong to another process.
      let image = "";
      try {
        image = readlinkSync(`/proc/${pid}/exe`);
      } catch {
        return;
      }
      if (image === path || image === `${path} (deleted)`) process.kill(pid, "SIGTERM");
    },
  };
}

/** A new automation session on a running host (one that relaunched itself), through its inspector. */
export async function attachToHost(driver: Driver, host: HostProcess): Promise<App> {
  const app = await remote({
    hostname: "127.0.0.1",
    port: driver.port,
    logLevel: "error",
    connectionRetryCount: 0,
    capabilities: {
      "webkitgtk:browserOptions": { targetAddress: host.inspector },
    } as WebdriverIO.Capabilities,
  });
  return waitForInterface(app);
}
